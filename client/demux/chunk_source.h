// A .ty file on disk, handed out chunk by chunk. Where the platform can, a regular file is
// read through a window of it mapped into memory, which spares the kernel's copy of every
// byte into a buffer of ours; anything else is read with plain reads.
#pragma once

#include <cstddef>
#include <cstdio>

#include "page_buffer.h"
#include "ty_chunk.h"

// The mapped window: 16 chunks, 2 MiB of resident file pages (a larger one is no faster).
constexpr size_t kMappedChunks = 16;

class ChunkSource {
public:
    ChunkSource() : buffer_(allocatePageBuffer(kTyChunkSize)) {}
    ~ChunkSource() { close(); }
    ChunkSource(const ChunkSource &) = delete;
    ChunkSource &operator=(const ChunkSource &) = delete;

    // False when there was no memory for the read buffer: nothing can be read then.
    bool usable() const { return buffer_ != nullptr; }
    // 0, or -1 when the file cannot be opened (or the source is not usable).
    int open(const char *path);
    // The next whole chunk, or the shorter piece the input ends with, valid until the next
    // call; null at the end of the input and after a failure.
    const unsigned char *next(size_t *length);
    // A read failed, or the file shrank or could not be read under the mapping (what was
    // handed out last may then be zeros in place of the lost bytes).
    bool failed() const { return failed_; }
    void close();

private:
    const unsigned char *nextRead(size_t *length);
    // Platform code. Where there is no mapping, mapFrom returns false and the rest is read.
    bool mapFrom(unsigned long long offset);
    const unsigned char *nextMapped(size_t *length);
    void unmap();

    std::FILE *file_ = nullptr;
    PageBuffer buffer_;
    bool mapping_ = false; // the input is a regular file read through windows
    unsigned char *window_ = nullptr;
    size_t windowLength_ = 0;         // whole chunks
    size_t windowUsed_ = 0;           // handed out of the window so far
    unsigned long long windowAt_ = 0; // the window's offset in the file
    bool failed_ = false;
};
