#include "request_words.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "server_constants.h"

namespace {

std::vector<std::string> split(const char *text, const char *separators) {
  std::vector<std::string> pieces;
  const char *p = text;
  for (;;) {
    p += strspn(p, separators);
    size_t length = strcspn(p, separators);
    if (length == 0) break;
    pieces.emplace_back(p, length);
    p += length;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> fsid_tokens(const char *request) {
  if (strlen(request) <= TYSTREAM_LIST_OFFSET) return {};
  return split(request + TYSTREAM_LIST_OFFSET, FSID_SEPARATORS);
}

std::vector<std::string> request_words(const char *request) {
  return split(request, WORD_SEPARATORS);
}

int32_t parse_fsid(const char *token) {
  errno = 0;
  long value = strtol(token, nullptr, 10);
  // A long may be wider than an fsid.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
