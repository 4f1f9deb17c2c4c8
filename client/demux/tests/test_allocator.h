// The test binary's own global operator new: it counts allocations while a test asks for
// it, and refuses chunk-sized buffers beyond a number granted, as a machine short of
// memory would.
#pragma once

#include <atomic>

extern std::atomic<bool> countAllocations;
extern std::atomic<long> allocations;

// While one lives, nothrow allocations of a chunk's size succeed `granted` times more and
// fail after that.
class ChunkBufferLimit {
public:
    explicit ChunkBufferLimit(long granted);
    ~ChunkBufferLimit();
    ChunkBufferLimit(const ChunkBufferLimit &) = delete;
    ChunkBufferLimit &operator=(const ChunkBufferLimit &) = delete;
};
