// Byte-order conversion of on-disk records and the MFS checksum.
#include <cstdio>
#include <cstring>

#include "mfs.h"
#include "mfs_messages.h"
#include "mfs_state.h"

namespace {

constexpr bool host_is_big_endian()
{
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

// Reverses each group of four in place, so 11 22 33 44 becomes 44 33 22 11. Working on bytes means
// the record needs no alignment.
void swap32_words(unsigned char *p, uint32_t words)
{
    for (uint32_t i = 0; i < words; ++i, p += 4) {
        unsigned char a = p[0], b = p[1];
        p[0] = p[3];
        p[1] = p[2];
        p[2] = b;
        p[3] = a;
    }
}

void swap16_words(unsigned char *p, size_t halfwords)
{
    for (size_t i = 0; i < halfwords; ++i, p += 2) {
        unsigned char a = p[0];
        p[0] = p[1];
        p[1] = a;
    }
}

// Holds the result of eight shift steps for each byte value, so mfs_crc can advance a byte at a
// time. For 0x80, seven shifts give 1 and the eighth gives 0xEDB88320.
struct CrcTable {
    uint32_t t[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
};

// The table is filled by a constructor at program start, so static initializers in other source
// files must not count on mfs_crc.
const CrcTable crc_table;

} // namespace

// The layout is a list of groups, each a letter and a decimal count: i for 32-bit words, s for
// 16-bit words, b for bytes left alone. "i2 s1 b2" swaps two words and one halfword, then skips
// two bytes, 12 bytes in all. A second call with the same layout undoes the first on a
// little-endian host.
void byte_swap(void *record, const char *layout)
{
    unsigned char *p = static_cast<unsigned char *>(record);
    const char *s = layout;
    for (;;) {
        while (*s == ' ')
            ++s;
        if (*s == '\0')
            return;
        char kind = *s++;
        if (*s < '0' || *s > '9')
            return; // ill-formed: convert nothing more
        uint32_t count = 0;
        while (*s >= '0' && *s <= '9') {
            count = count * 10 + uint32_t(*s - '0');
            // Testing after each digit also keeps the count far from overflowing 32 bits.
            if (count > 0x10000)
                return; // no record is that long
            ++s;
        }
        // A group is checked before it is converted, so "i4x" changes nothing, though groups
        // before it stay converted.
        if (*s != ' ' && *s != '\0')
            return;
        switch (kind) {
        case 'i':
            if (!host_is_big_endian())
                swap32_words(p, count);
            p += size_t(count) * 4;
            break;
        case 's':
            if (!host_is_big_endian())
                swap16_words(p, count);
            p += size_t(count) * 2;
            break;
        case 'b':
            p += count;
            break;
        default:
            return;
        }
    }
}

void swap16_buffer(void *buffer, size_t length)
{
    // With an odd length the last byte stays as it is: 5 bytes make two halfwords.
    if (!host_is_big_endian())
        swap16_words(static_cast<unsigned char *>(buffer), length / 2);
}

// The sum starts at 0 and is not inverted at the end, so it differs from the usual CRC-32, as in
// zlib, which does both.
uint32_t mfs_crc(const void *record, uint32_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(record);
    uint32_t crc = 0;
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc_table.t[(crc ^ p[i]) & 0xFF];
    return crc;
}

uint16_t load_be16(const unsigned char *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

uint32_t load_be32(const unsigned char *p)
{
    // The first byte is widened before its shift by 24, which could overflow a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t load_host32(const unsigned char *p)
{
    uint32_t v;
    // Copying works at any address, where a cast pointer would need alignment.
    std::memcpy(&v, p, 4);
    return v;
}

void store_be32(unsigned char *p, uint32_t value)
{
    p[0] = (unsigned char)(value >> 24);
    p[1] = (unsigned char)(value >> 16);
    p[2] = (unsigned char)(value >> 8);
    p[3] = (unsigned char)value;
}

// The record must still be in disk order, so call this before byte_swap. The sum covers the whole
// record with the filler in the checksum's own field, and the stored value is put back before
// anything is reported. A mismatch is only printed; the caller is not told.
void mfs_crc_check(unsigned char *record, uint32_t length, uint32_t crc_offset)
{
    uint32_t stored = load_be32(record + crc_offset);
    store_be32(record + crc_offset, MFS_CRC_FILL);
    uint32_t computed = mfs_crc(record, length);
    store_be32(record + crc_offset, stored);
    if (stored != computed) {
        fprintf(stderr, MSG_CRC_MISMATCH, int(length), stored, computed);
        fflush(stderr);
    }
}
