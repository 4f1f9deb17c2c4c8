// The super block / zone map checksum and the inode hash.
#include "mfsimage.h"

namespace mfsimage {

namespace {
// Table of the reflected CRC-32 polynomial 0xEDB88320.
struct crc_table {
    uint32_t entry[256];
    crc_table()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[i] = c;
        }
    }
};
const crc_table table;
} // namespace

// No initial or final inversion: that is how the recorder sums its records.
uint32_t crc(const void *data, size_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    uint32_t c = 0;
    for (size_t i = 0; i < length; i++)
        c = (c >> 8) ^ table.entry[(c ^ p[i]) & 0xFF];
    return c;
}

uint32_t hash_slot(int32_t fsid, uint32_t inode_count)
{
    if (inode_count == 0)
        return 0;
    uint32_t product = static_cast<uint32_t>(fsid) * 67289u; // wraps modulo 2^32 on purpose
    return product % inode_count;
}

} // namespace mfsimage
