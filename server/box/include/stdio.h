// Standard output and error of the box: a small buffered writer and a printf
// subset (flags - 0 + space #, width and precision, with *, lengths hh h l ll
// z j t, conversions d i u x X o c s p %). No floating point.
#ifndef QUILLON_BOX_STDIO_H
#define QUILLON_BOX_STDIO_H
#include "box_c.h"
#include <stdarg.h>
#include <stddef.h>
#define BUFSIZ 1024
#define EOF (-1)
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2
BOX_BEGIN
typedef struct BoxFile FILE;
extern FILE *stdin;
extern FILE *stdout;
extern FILE *stderr;
int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char *out, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int sprintf(char *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vprintf(const char *format, va_list ap);
int vfprintf(FILE *stream, const char *format, va_list ap);
int vsnprintf(char *out, size_t size, const char *format, va_list ap);
int fputs(const char *s, FILE *stream);
int puts(const char *s);
int fputc(int c, FILE *stream);
int putc(int c, FILE *stream);
int putchar(int c);
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream);
int fflush(FILE *stream);
int setvbuf(FILE *stream, char *buffer, int mode, size_t size);
int fileno(FILE *stream);
void perror(const char *label);
BOX_END
#endif
