// Memory from the program break, the environment, number parsing, exit.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "box_syscall.h"

namespace {

// Every block starts with a header of 16 bytes, which keeps blocks aligned
// for any type. Freed blocks wait in one list and are reused whole by the
// first request they fit; the server's few sizes (paths, zone maps, the export
// block) come back again and again, so this stays small.
struct Block {
    size_t size; // usable bytes after the header
    Block *next; // in the free list
    size_t pad[2];
};
static_assert(sizeof(Block) == 16, "16-byte block header");

Block *free_list = nullptr;
uintptr_t heap_end = 0;

void *grow(size_t bytes)
{
    if (heap_end == 0)
        heap_end = uintptr_t(box_syscall(BOX_SYS_BRK, 0, 0, 0, 0, 0, 0));
    uintptr_t start = (heap_end + 15) & ~uintptr_t(15);
    if (bytes > UINTPTR_MAX - start)
        return nullptr;
    uintptr_t want = start + bytes;
    // The kernel answers with the break it has set: the old one on refusal.
    uintptr_t got = uintptr_t(box_syscall(BOX_SYS_BRK, long(want), 0, 0, 0, 0, 0));
    if (got < want)
        return nullptr;
    heap_end = got;
    return reinterpret_cast<void *>(start);
}

long long parse_signed(const char *s, char **end, int base, long long low, long long high)
{
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        ((p[2] >= '0' && p[2] <= '9') || (p[2] >= 'a' && p[2] <= 'f') || (p[2] >= 'A' && p[2] <= 'F'))) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    unsigned long long limit = negative ? 0ull - (unsigned long long)low : (unsigned long long)high;
    unsigned long long value = 0;
    bool any = false, overflow = false;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'z')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'Z')
            digit = *p - 'A' + 10;
        else
            break;
        if (digit >= base)
            break;
        any = true;
        if (overflow)
            continue;
        if (value > (limit - (unsigned long long)digit) / (unsigned long long)base) {
            overflow = true;
            continue;
        }
        value = value * (unsigned long long)base + (unsigned long long)digit;
    }
    if (end != nullptr)
        *end = const_cast<char *>(any ? p : s);
    if (overflow) {
        errno = ERANGE;
        return negative ? low : high;
    }
    return negative ? (long long)(0ull - value) : (long long)value;
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
    if (n == 0)
        n = 1;
    if (n > SIZE_MAX - 32)
        return nullptr;
    n = (n + 15) & ~size_t(15);
    for (Block **link = &free_list; *link != nullptr; link = &(*link)->next) {
        Block *b = *link;
        // Reuse a block only when it is not much larger, so that a big block
        // is kept for big requests.
        if (b->size >= n && b->size / 2 <= n) {
            *link = b->next;
            return b + 1;
        }
    }
    Block *b = static_cast<Block *>(grow(sizeof(Block) + n));
    if (b == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    b->size = n;
    return b + 1;
}

void free(void *p)
{
    if (p == nullptr)
        return;
    Block *b = static_cast<Block *>(p) - 1;
    b->next = free_list;
    free_list = b;
}

void *calloc(size_t count, size_t n)
{
    if (n != 0 && count > SIZE_MAX / n)
        return nullptr;
    void *p = malloc(count * n);
    if (p != nullptr)
        memset(p, 0, count * n);
    return p;
}

void *realloc(void *p, size_t n)
{
    if (p == nullptr)
        return malloc(n);
    Block *b = static_cast<Block *>(p) - 1;
    if (n <= b->size)
        return p;
    void *q = malloc(n);
    if (q == nullptr)
        return nullptr;
    memcpy(q, p, b->size);
    free(p);
    return q;
}

char *getenv(const char *name)
{
    if (environ == nullptr)
        return nullptr;
    size_t n = strlen(name);
    for (char **e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, name, n) == 0 && (*e)[n] == '=')
            return *e + n + 1;
    }
    return nullptr;
}

long strtol(const char *s, char **end, int base)
{
    return long(parse_signed(s, end, base, LONG_MIN, LONG_MAX));
}

unsigned long strtoul(const char *s, char **end, int base)
{
    // A minus sign wraps the magnitude, as strtoul does.
    return (unsigned long)parse_signed(s, end, base, -(long long)ULONG_MAX, (long long)ULONG_MAX);
}

int atoi(const char *s)
{
    return int(strtol(s, nullptr, 10));
}
long atol(const char *s)
{
    return strtol(s, nullptr, 10);
}
int abs(int v)
{
    return v < 0 ? -v : v;
}
long labs(long v)
{
    return v < 0 ? -v : v;
}

[[noreturn]] void exit(int status)
{
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

[[noreturn]] void abort(void)
{
    fflush(stdout);
    fflush(stderr);
    kill(getpid(), SIGABRT);
    _exit(127);
}

} // extern "C"
