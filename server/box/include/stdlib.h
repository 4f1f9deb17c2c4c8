/*
 * Declares allocation, environment lookup, number parsing and the ways to end the program.
 */
#ifndef QUILLON_BOX_STDLIB_H
#define QUILLON_BOX_STDLIB_H
#include "box_c.h"
#include <stddef.h>
#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
BOX_BEGIN
void *malloc(size_t n);
void *calloc(size_t count, size_t n);
void *realloc(void *p, size_t n);
void free(void *p);
char *getenv(const char *name);
long strtol(const char *s, char **end, int base);
unsigned long strtoul(const char *s, char **end, int base);
int atoi(const char *s);
long atol(const char *s);
/* Flushes stdout and stderr before _exit, so buffered text is not lost. */
BOX_NORETURN void exit(int status);
BOX_NORETURN void abort(void);
int abs(int v);
long labs(long v);
BOX_END
#endif
