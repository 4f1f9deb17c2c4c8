// POSIX: a regular file is mapped a window at a time. A mapped page whose file bytes are
// gone (the file was cut short while it was read, or the disk failed to read it) raises
// SIGBUS on access; a handler of ours puts zero pages in place of the window, so that the
// read goes on, and the source reports the failure at the next chunk.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "chunk_source.h"

namespace {

// The window this thread is reading, for the handler. One mapped source per thread at a time.
struct BusGuard {
    uintptr_t start;
    size_t length;
    volatile sig_atomic_t hit;
};
thread_local BusGuard busGuard;

struct sigaction previousBusAction;
std::once_flag busHandlerInstalled;

void onBusError(int signal, siginfo_t *info, void *context)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (busGuard.length != 0 && at >= busGuard.start && at - busGuard.start < busGuard.length) {
        void *zeros = mmap(reinterpret_cast<void *>(busGuard.start), busGuard.length, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            busGuard.hit = 1;
            return; // the access is made again, and reads zeros
        }
    }
    // Not ours: as the signal would have been handled without us.
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void installBusHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBusAction);
}

} // namespace

bool ChunkSource::mapFrom(unsigned long long offset)
{
    int fd = fileno(file_);
    struct stat status;
    bool mapped = false;
    // The size is looked at again for every window, so a file that grows while it is split
    // is read on as plain reads would.
    if (busGuard.length == 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<unsigned long long>(status.st_size) >= offset + kTyChunkSize) {
        unsigned long long chunks = (static_cast<unsigned long long>(status.st_size) - offset) / kTyChunkSize;
        size_t length = (chunks < kMappedChunks ? static_cast<size_t>(chunks) : kMappedChunks) * kTyChunkSize;
        std::call_once(busHandlerInstalled, installBusHandler);
        void *window = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
        if (window != MAP_FAILED) {
            window_ = static_cast<unsigned char *>(window);
            windowLength_ = length;
            windowUsed_ = 0;
            windowAt_ = offset;
            busGuard.hit = 0;
            busGuard.start = reinterpret_cast<uintptr_t>(window);
            busGuard.length = length;
            mapped = true;
        }
    }
    return mapped;
}

const unsigned char *ChunkSource::nextMapped(size_t *length)
{
    *length = 0;
    if (window_ == nullptr)
        return nullptr;
    if (windowUsed_ == windowLength_) {
        unsigned long long nextAt = windowAt_ + windowLength_;
        unmap();
        if (failed_)
            return nullptr;
        if (!mapFrom(nextAt)) {
            // The reads go on from here.
            if (fseeko(file_, static_cast<off_t>(nextAt), SEEK_SET) != 0)
                failed_ = true;
            return nullptr;
        }
    } else if (busGuard.hit != 0) {
        unmap();
        return nullptr;
    }
    const unsigned char *chunk = window_ + windowUsed_;
    windowUsed_ += kTyChunkSize;
    *length = kTyChunkSize;
    return chunk;
}

void ChunkSource::unmap()
{
    if (window_ == nullptr)
        return;
    if (busGuard.hit != 0)
        failed_ = true;
    munmap(window_, windowLength_);
    window_ = nullptr;
    windowLength_ = 0;
    busGuard.start = 0;
    busGuard.length = 0;
    busGuard.hit = 0;
}
