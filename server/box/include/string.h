/*
 * Declares the byte-block and C-string functions.
 */
#ifndef QUILLON_BOX_STRING_H
#define QUILLON_BOX_STRING_H
#include "box_c.h"
#include <stddef.h>
BOX_BEGIN
void *memcpy(void *to, const void *from, size_t n);
void *memmove(void *to, const void *from, size_t n);
void *memset(void *p, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *p, int c, size_t n);
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strcpy(char *to, const char *from);
/* Leaves the result without a terminator when the source has n or more characters; a shorter one
   is filled up with NULs. */
char *strncpy(char *to, const char *from, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
size_t strspn(const char *s, const char *accept);
size_t strcspn(const char *s, const char *reject);
char *strerror(int number);
BOX_END
#endif
