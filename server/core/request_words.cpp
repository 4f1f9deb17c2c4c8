/*
 * Cuts a request into pieces inside a copy held by the caller's RequestPieces. Separators in the
 * copy become terminators and the piece pointers point into it, so pieces last only until the
 * structure is reused or goes away. The null pointer after the last piece lets serve_delete pass
 * the list on as an argv.
 */
#include "request_words.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

size_t split(const char *text, const char *separators, RequestPieces *pieces)
{
    size_t length = strlen(text);
    if (length > REQUEST_SIZE)
        length = REQUEST_SIZE;
    memcpy(pieces->text, text, length);
    pieces->text[length] = '\0';
    pieces->count = 0;
    char *p = pieces->text;
    for (;;) {
        // Skipping the whole run of separators rules out empty pieces: "12/,34" cut at "/" and ","
        // gives "12" and "34".
        p += strspn(p, separators);
        size_t n = strcspn(p, separators);
        if (n == 0 || pieces->count == REQUEST_MAX_PIECES)
            break;
        pieces->piece[pieces->count++] = p;
        p += n;
        if (*p != '\0')
            *p++ = '\0';
    }
    pieces->piece[pieces->count] = nullptr;
    return pieces->count;
}

} // namespace

size_t fsid_tokens(const char *request, RequestPieces *pieces)
{
    // Checked before the offset is added, since a shorter request would put the start beyond its
    // terminator.
    if (strlen(request) <= TYSTREAM_LIST_OFFSET) {
        pieces->text[0] = '\0';
        pieces->count = 0;
        pieces->piece[0] = nullptr;
        return 0;
    }
    return split(request + TYSTREAM_LIST_OFFSET, FSID_SEPARATORS, pieces);
}

size_t request_words(const char *request, RequestPieces *pieces)
{
    return split(request, WORD_SEPARATORS, pieces);
}

int32_t parse_fsid(const char *token)
{
    errno = 0;
    long value = strtol(token, nullptr, 10);
    // A long may be wider than an fsid.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
