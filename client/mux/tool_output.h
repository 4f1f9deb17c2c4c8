// A tool's output, read as lines: cut at LF or CR, each at most kMaxToolLine characters
// (the rest of a longer line is dropped), whatever bytes arrive. Of its message lines, the
// last few are kept for the log when it fails.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

constexpr size_t kMaxToolLine = 1024;
constexpr size_t kKeptToolLines = 6;

// Adds a message line to the kept ones, the oldest dropped past kKeptToolLines.
void keepToolLine(std::deque<std::string> &kept, const std::string &line);

class LineSplitter {
public:
    using Handler = std::function<void(const std::string &line)>;
    explicit LineSplitter(Handler handler) : handler_(std::move(handler)) {}
    void feed(const char *data, size_t length);
    // Hands on a last line that had no line end.
    void finish();

private:
    Handler handler_;
    std::string line_;
};
