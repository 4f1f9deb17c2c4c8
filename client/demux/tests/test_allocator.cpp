/*
 * Replaces the global new and delete with malloc and free, so that tests can count allocations and
 * make chunk buffer requests fail. Both the throwing and the nothrow forms count while
 * countAllocations is set, but only the nothrow ones consult the limit that a ChunkBufferLimit
 * holds for its lifetime.
 */
#include "test_allocator.h"

#include <cstdlib>
#include <new>

#include "ty_chunk.h"

std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};

namespace {
std::atomic<bool> limitChunkBuffers{false};
std::atomic<long> chunkBuffersLeft{0};

// The demultiplexer asks for its chunk buffers without exceptions; those are the ones refused.
bool refused(size_t size)
{
    // Only a request of exactly kTyChunkSize under an active limit uses up the budget. fetch_sub
    // returns the old value: with 2 granted, requests see 2, 1, 0 and the third is refused.
    return size == kTyChunkSize && limitChunkBuffers.load(std::memory_order_relaxed) &&
           chunkBuffersLeft.fetch_sub(1, std::memory_order_relaxed) <= 0;
}
} // namespace

ChunkBufferLimit::ChunkBufferLimit(long granted)
{
    chunkBuffersLeft = granted;
    limitChunkBuffers = true;
}

ChunkBufferLimit::~ChunkBufferLimit()
{
    limitChunkBuffers = false;
}

void *operator new(size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here.
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size)
{
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (refused(size))
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept
{
    // Forwarding counts an array request once.
    return operator new(size, tag);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    std::free(p);
}
