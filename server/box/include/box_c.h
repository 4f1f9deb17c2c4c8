// Declarations of the box runtime have C linkage, so that the assembly
// start-up code and the server's sources agree on the names.
#ifndef QUILLON_BOX_C_H
#define QUILLON_BOX_C_H
#ifdef __cplusplus
#define BOX_BEGIN extern "C" {
#define BOX_END }
#define BOX_NORETURN [[noreturn]]
#else
#define BOX_BEGIN
#define BOX_END
#define BOX_NORETURN _Noreturn
#endif
#endif
