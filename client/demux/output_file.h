// A demultiplexer output: a file written through a large buffer of our own so that
// record-sized writes cost a memcpy, and the disk sees 128 KiB blocks.
#pragma once

#include <cstddef>
#include <cstdio>

#include "page_buffer.h"

// The size of a chunk read: with the read buffer it stays in the core's second-level cache, so
// the kernel copies the outputs out of cache (a 256 KiB buffer made the split about 1.5 times
// slower).
constexpr size_t kOutputBufferSize = 128 * 1024;

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Creates or truncates the file. 0 on success, -1 (and failed()) when it cannot be created.
    int open(const char *path, bool textMode);
    bool isOpen() const { return file_ != nullptr; }
    // Writes to a file that is not open are dropped quietly.
    void write(const void *data, size_t length);
    void writeZeros(size_t count);
    // Flushes and closes; -1 when any write since open failed.
    int close();
    // The last open failed, or a write since it did; stays so after close.
    bool failed() const { return failed_; }

private:
    void flush();

    std::FILE *file_ = nullptr;
    PageBuffer buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};
