// A tool's output, read as lines: cut at LF or CR, each at most kMaxToolLine characters
// (the rest of a longer line is dropped), whatever bytes arrive.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

constexpr size_t kMaxToolLine = 1024;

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
    bool overlong_ = false;
};
