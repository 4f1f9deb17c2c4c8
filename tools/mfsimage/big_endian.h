// Big-endian field access for the builder's records, independent of the host.
#pragma once

#include <cstdint>

namespace mfsimage {

// The shifts work on the value, not on its memory, so 0x1234 is stored as 12 34 on any host and p
// needs no alignment.
inline void put_be16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline uint16_t get_be16(const unsigned char *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t get_be32(const unsigned char *p)
{
    // Each byte is widened before its shift; as an int, 0x80 shifted by 24 would run into the sign
    // bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace mfsimage
