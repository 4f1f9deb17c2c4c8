// Texts in tests: counting and replacing the pieces of an output or a log.
#pragma once

#include <cstddef>
#include <string>

namespace quillontest {

// How often piece occurs in text, occurrences not overlapping (0 for an empty piece).
size_t countOf(const std::string &text, const std::string &piece);

// text with every from (when not empty) replaced by to, left to right; what a replacement
// put in is not looked at again.
std::string replaceAll(std::string text, const std::string &from, const std::string &to);

} // namespace quillontest
