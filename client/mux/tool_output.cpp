/*
 * Cuts a byte stream into lines: an unfinished line waits in line_ across feed calls until a line
 * end or finish hands it on.
 */
#include "tool_output.h"

void LineSplitter::feed(const char *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (c == '\n' || c == '\r') {
            // After CR LF, the LF finds line_ already cleared, so no empty line is reported.
            if (!line_.empty())
                handler_(line_);
            line_.clear();
        } else if (line_.size() < kMaxToolLine) {
            line_ += c;
        }
    }
}

void LineSplitter::finish()
{
    if (!line_.empty())
        handler_(line_);
    line_.clear();
}

void keepToolLine(std::deque<std::string> &kept, const std::string &line)
{
    kept.push_back(line);
    if (kept.size() > kKeptToolLines)
        kept.pop_front();
}
