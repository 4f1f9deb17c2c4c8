// Large I/O buffers start on a page boundary: the kernel copies into and out of
// page-aligned memory markedly faster than into memory a few bytes past a page, where
// the allocator puts a plain new[] array.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

constexpr size_t kIoBufferAlignment = 4096;

struct PageBufferFree {
    void operator()(unsigned char *p) const { ::operator delete[](p, std::align_val_t(kIoBufferAlignment)); }
};

using PageBuffer = std::unique_ptr<unsigned char[], PageBufferFree>;

// Null when memory is short.
inline PageBuffer allocatePageBuffer(size_t size)
{
    return PageBuffer(
        static_cast<unsigned char *>(::operator new[](size, std::align_val_t(kIoBufferAlignment), std::nothrow)));
}
