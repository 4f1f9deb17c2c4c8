// Cutting a request into the pieces the commands act on.
#ifndef QUILLON_SERVER_CORE_REQUEST_WORDS_H
#define QUILLON_SERVER_CORE_REQUEST_WORDS_H

#include <cstddef>
#include <cstdint>

#include "server_constants.h"

// The pieces of one request, cut in a copy of its first REQUEST_SIZE bytes (the
// most one read of the serving loop gives). A piece and a separator take at
// least two bytes, so REQUEST_MAX_PIECES pieces always fit.
constexpr size_t REQUEST_MAX_PIECES = REQUEST_SIZE / 2 + 1;
struct RequestPieces {
    char text[REQUEST_SIZE + 1];
    char *piece[REQUEST_MAX_PIECES + 1]; // piece[count] is a null pointer
    size_t count;
};

// The fsid tokens of a TYSTREAM request: the text after the command word and
// the one byte that follows it, cut at every "/" and ","; no empty tokens.
// Returns their number.
size_t fsid_tokens(const char *request, RequestPieces *pieces);

// A resume request, "TYRESUME <offset> <fsid list>": the command word, one
// space, the offset (RESUME_OFFSET_MAX_DIGITS decimal digits at most, a multiple
// of RESUME_OFFSET_UNIT), one space, then fsid tokens cut as fsid_tokens cuts
// them. Returns their number (at least 1) with *offset set, or -1 when the
// request is not of that form.
int resume_request(const char *request, uint64_t *offset, RequestPieces *pieces);

// Decimal value of an fsid token as strtol reads it with base 10 (leading white
// space, a sign, digits up to the first other character; none gives 0), held
// to the signed 32-bit range.
int32_t parse_fsid(const char *token);

// The words of a request, cut at spaces, tabs, carriage returns and line feeds.
// Returns their number.
size_t request_words(const char *request, RequestPieces *pieces);

#endif
