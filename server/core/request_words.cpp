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

int resume_request(const char *request, uint64_t *offset, RequestPieces *pieces)
{
    pieces->text[0] = '\0';
    pieces->count = 0;
    pieces->piece[0] = nullptr;
    const size_t word = strlen(COMMAND_TYRESUME);
    if (strncmp(request, COMMAND_TYRESUME, word) != 0 || request[word] != ' ')
        return -1;
    const char *p = request + word + 1;
    uint64_t value = 0;
    size_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > RESUME_OFFSET_MAX_DIGITS)
            return -1;
        value = value * 10 + uint64_t(*p - '0');
    }
    if (digits == 0 || *p != ' ' || value % RESUME_OFFSET_UNIT != 0)
        return -1;
    if (split(p + 1, FSID_SEPARATORS, pieces) == 0)
        return -1;
    *offset = value;
    return int(pieces->count);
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
