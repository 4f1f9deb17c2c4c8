/*
 * Counts and replaces pieces of text in one forward pass, each search starting behind the last
 * match or its replacement.
 */
#include "support/text.h"

namespace quillontest {

size_t countOf(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    if (piece.empty())
        return 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // An empty from matches at every position, so the loop would never end.
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace quillontest
