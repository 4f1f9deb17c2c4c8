// Cutting a request into the pieces the commands act on.
#ifndef QUILLON_SERVER_CORE_REQUEST_WORDS_H
#define QUILLON_SERVER_CORE_REQUEST_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

// The fsid tokens of a TYSTREAM request: the text after the command word and
// the one byte that follows it, cut at every "/" and ","; no empty tokens.
std::vector<std::string> fsid_tokens(const char *request);

// Decimal value of an fsid token as strtol reads it with base 10 (leading white
// space, a sign, digits up to the first other character; none gives 0), held
// to the signed 32-bit range.
int32_t parse_fsid(const char *token);

// The words of a request, cut at spaces, tabs, carriage returns and line feeds.
std::vector<std::string> request_words(const char *request);

#endif
