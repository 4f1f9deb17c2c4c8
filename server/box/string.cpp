// String and memory functions.
#include <stdint.h>
#include <string.h>

extern "C" {

// Copies from low to high addresses, which memmove relies on when the target lies below the
// source.
void *memcpy(void *to, const void *from, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(to);
    const unsigned char *s = static_cast<const unsigned char *>(from);
    // Word copies when both sides are aligned: the export moves 128 KiB blocks.
    if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
        // Four words a round; the byte loop below takes the last 0 to 15 bytes, or everything when
        // a side is unaligned.
        while (n >= 16) {
            uint32_t *dw = reinterpret_cast<uint32_t *>(d);
            const uint32_t *sw = reinterpret_cast<const uint32_t *>(s);
            dw[0] = sw[0];
            dw[1] = sw[1];
            dw[2] = sw[2];
            dw[3] = sw[3];
            d += 16;
            s += 16;
            n -= 16;
        }
    }
    while (n-- > 0)
        *d++ = *s++;
    return to;
}

void *memmove(void *to, const void *from, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(to);
    const unsigned char *s = static_cast<const unsigned char *>(from);
    if (d == s || n == 0)
        return to;
    // A forward copy is right when the target starts below the source or past its end.
    if (d < s || d >= s + n)
        return memcpy(to, from, n);
    // The target begins inside the source, so copying runs from the last byte down; going forward
    // would overwrite bytes not yet read.
    while (n-- > 0)
        d[n] = s[n];
    return to;
}

void *memset(void *p, int c, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(p);
    const unsigned char b = static_cast<unsigned char>(c);
    // Single bytes up to a 4-byte boundary, so the word stores below are aligned.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
        *d++ = b;
        --n;
    }
    // Repeats the byte in all four places: 0xab becomes 0xabababab.
    const uint32_t w = 0x01010101u * b;
    while (n >= 4) {
        *reinterpret_cast<uint32_t *>(d) = w;
        d += 4;
        n -= 4;
    }
    while (n-- > 0)
        *d++ = b;
    return p;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so 0x80 ranks above 0x7f.
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void *memchr(const void *p, int c, size_t n)
{
    const unsigned char *s = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == static_cast<unsigned char>(c))
            return const_cast<unsigned char *>(s + i);
    }
    return nullptr;
}

size_t strlen(const char *s)
{
    const char *p = s;
    while (*p != '\0')
        ++p;
    return size_t(p - s);
}

int strcmp(const char *a, const char *b)
{
    // Checking a for its end is enough: if b ends first, the characters differ and the loop stops.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

int strncmp(const char *a, const char *b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        // Stops at a difference or a common end, so nothing after a terminator is read.
        if (*a != *b || *a == '\0')
            return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
    }
    return 0;
}

char *strcpy(char *to, const char *from)
{
    char *d = to;
    while ((*d++ = *from++) != '\0') {
    }
    return to;
}

char *strncpy(char *to, const char *from, size_t n)
{
    size_t i = 0;
    // With n = 3, "abcd" gives abc and no NUL; "a" gives a and two NULs.
    for (; i < n && from[i] != '\0'; ++i)
        to[i] = from[i];
    for (; i < n; ++i)
        to[i] = '\0';
    return to;
}

char *strchr(const char *s, int c)
{
    const char ch = static_cast<char>(c);
    for (;; ++s) {
        // Tested before the end check, so searching for NUL finds the terminator.
        if (*s == ch)
            return const_cast<char *>(s);
        if (*s == '\0')
            return nullptr;
    }
}

char *strrchr(const char *s, int c)
{
    const char ch = static_cast<char>(c);
    const char *last = nullptr;
    // Remembers the latest match up to the end; last stays null if there was none, and a search
    // for NUL gives the terminator.
    for (;; ++s) {
        if (*s == ch)
            last = s;
        if (*s == '\0')
            return const_cast<char *>(last);
    }
}

char *strstr(const char *haystack, const char *needle)
{
    size_t n = strlen(needle);
    // An empty needle matches at once, even in an empty haystack, because strncmp over 0
    // characters gives 0.
    for (; *haystack != '\0' || n == 0; ++haystack) {
        if (strncmp(haystack, needle, n) == 0)
            return const_cast<char *>(haystack);
        if (*haystack == '\0')
            break;
    }
    return nullptr;
}

size_t strspn(const char *s, const char *accept)
{
    size_t n = 0;
    // The end must be checked first: strchr would find the NUL in accept too, and the scan would
    // run past the string.
    while (s[n] != '\0' && strchr(accept, s[n]) != nullptr)
        ++n;
    return n;
}

// Length of the leading part without any character of reject; the whole length if none occurs.
size_t strcspn(const char *s, const char *reject)
{
    size_t n = 0;
    while (s[n] != '\0' && strchr(reject, s[n]) == nullptr)
        ++n;
    return n;
}

} // extern "C"
