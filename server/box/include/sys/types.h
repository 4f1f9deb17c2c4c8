/*
 * Names the kernel-facing integer types; off_t is a 32-bit long here, and off64_t carries larger
 * offsets.
 */
#ifndef QUILLON_BOX_SYS_TYPES_H
#define QUILLON_BOX_SYS_TYPES_H
#include <stddef.h>
#include <stdint.h>
typedef int pid_t;
typedef long ssize_t;
typedef long off_t;
typedef long long off64_t;
typedef long long loff_t;
typedef unsigned int mode_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef long time_t;
typedef long suseconds_t;
typedef unsigned int socklen_t;
#endif
