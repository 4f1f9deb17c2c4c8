// Generated object data: every 8-byte block is a hash of (seed, block number), so
// any stretch of a huge object can be made, or checked, on its own.
#include "mfsimage.h"

#include <cstring>

namespace mfsimage {

namespace {
uint64_t splitmix64(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
void block_bytes(uint64_t seed, uint64_t block, unsigned char out[8])
{
    uint64_t v = splitmix64((seed << 40) + block);
    for (int i = 7; i >= 0; i--) {
        out[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}
} // namespace

void pattern_fill(uint64_t seed, uint64_t offset, void *buffer, size_t length)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    unsigned char block[8];
    uint64_t b = offset / 8;
    size_t skip = static_cast<size_t>(offset % 8);
    if (skip) { // the partial block the offset starts in
        block_bytes(seed, b++, block);
        size_t n = 8 - skip < length ? 8 - skip : length;
        std::memcpy(out, block + skip, n);
        out += n;
        length -= n;
    }
    for (; length >= 8; length -= 8, out += 8)
        block_bytes(seed, b++, out);
    if (length) {
        block_bytes(seed, b, block);
        std::memcpy(out, block, length);
    }
}

} // namespace mfsimage
