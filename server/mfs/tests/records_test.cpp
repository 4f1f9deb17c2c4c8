// Record tools that need no disk: layout-driven byte order, the checksum and
// the inode hash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mfs.h"

namespace {

// Emits each field's bytes from the highest shift down, so the result is the same on a host of
// either byte order: {0x1234, 2} gives 12 34. Bits above the given width are dropped.
std::vector<unsigned char> be_bytes(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    // Each field: value and width in bytes (1, 2 or 4), written big-endian.
    std::vector<unsigned char> out;
    for (auto [value, width] : fields)
        for (int i = width - 1; i >= 0; --i)
            out.push_back((unsigned char)(value >> (8 * i)));
    return out;
}

// Copies rather than casting the pointer, so p may have any alignment; the bytes are taken in the
// host's own order.
uint32_t host32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t host16(const unsigned char *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(ByteSwap, ConvertsEachItemOfTheLayoutToHostOrder)
{
    // The inode's fixed part: 10 words, 2 bytes, 1 halfword, 4 words.
    std::vector<unsigned char> r;
    // Word i is 0x01020304 with i added to every byte, without carries up to 0x0A0B0C0D. All four
    // bytes differ, so a wrong byte order within a word shows.
    for (uint32_t i = 0; i < 10; ++i) {
        auto w = be_bytes({{0x01020304u + i * 0x01010101u, 4}});
        r.insert(r.end(), w.begin(), w.end());
    }
    auto tail = be_bytes({{0xAB, 1}, {0xCD, 1}, {0x1234, 2}, {0x80000000u, 4}, {7, 4}, {0xDEADBEEF, 4}, {24, 4}});
    r.insert(r.end(), tail.begin(), tail.end());
    // Fatal, because the checks below index by fixed offsets and the guard byte must land at
    // r[60]: 10 * 4 + 2 + 2 + 4 * 4 = 60.
    ASSERT_EQ(r.size(), 60u);
    r.push_back(0x5A); // beyond the layout: untouched

    byte_swap(r.data(), "i10 b2 s1 i4");
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(host32(&r[4 * i]), 0x01020304u + i * 0x01010101u) << i;
    EXPECT_EQ(r[40], 0xAB);
    EXPECT_EQ(r[41], 0xCD);
    EXPECT_EQ(host16(&r[42]), 0x1234);
    EXPECT_EQ(host32(&r[44]), 0x80000000u);
    EXPECT_EQ(host32(&r[48]), 7u);
    EXPECT_EQ(host32(&r[52]), 0xDEADBEEFu);
    EXPECT_EQ(host32(&r[56]), 24u);
    EXPECT_EQ(r[60], 0x5A);
}

TEST(ByteSwap, SuperBlockLayoutLeavesTheDeviceListText)
{
    unsigned char sb[512] = {};
    auto head = be_bytes({{0x9214, 4}, {0xABBAFEED, 4}});
    std::memcpy(sb, head.data(), head.size());
    std::memcpy(sb + 36, "/dev/hda10 /dev/hda11", 22);
    auto total = be_bytes({{123456789, 4}});
    std::memcpy(sb + 164, total.data(), 4);
    auto last = be_bytes({{0x11223344, 4}});
    std::memcpy(sb + 508, last.data(), 4); // the layout reaches the sector's end

    // Nine words cover bytes 0 to 35, the text 36 to 163, and 87 words (348 bytes) run from 164 to
    // 512. A wrong count in the layout would shift every word after it.
    byte_swap(sb, "i9 b128 i87");
    EXPECT_EQ(host32(sb + 4), 0xABBAFEEDu);
    EXPECT_STREQ(reinterpret_cast<char *>(sb + 36), "/dev/hda10 /dev/hda11");
    EXPECT_EQ(host32(sb + 164), 123456789u);
    EXPECT_EQ(host32(sb + 508), 0x11223344u);
}

// Items before the bad one stay converted; the bad item and all that follow leave the record as it
// was. In "i1 i1x i2" the second item converts nothing, although its count starts with a digit.
TEST(ByteSwap, StopsAtAnIllFormedItem)
{
    struct Case {
        const char *layout;
        int words_converted; // of the 4 words in the record
    };
    const Case cases[] = {
        {"i1 x2 i3", 1},  // unknown letter
        {"i2 i", 2},      // no count
        {"i1 i1x i2", 1}, // junk after a count
        {"", 0},
        {"   i4   ", 4}, // spaces around items are fine
        {"i1  i1 i1 i1", 4},
    };
    for (const Case &c : cases) {
        // The swap works in place, so each case needs a fresh record.
        auto r = be_bytes({{0x01020304, 4}, {0x05060708, 4}, {0x090A0B0C, 4}, {0x0D0E0F10, 4}});
        byte_swap(r.data(), c.layout);
        for (int w = 0; w < 4; ++w) {
            // Converted words read as their value. For the others the lambda lays out the
            // big-endian bytes and reads them in host order, so the expectation holds on either
            // kind of host: on a little-endian one, word 1 left alone reads 0x08070605.
            uint32_t want = (w < c.words_converted) ? 0x01020304u + uint32_t(w) * 0x04040404u : [&] {
                uint32_t v = 0x01020304u + uint32_t(w) * 0x04040404u;
                unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                      (unsigned char)v};
                return host32(b); // raw disk order
            }();
            EXPECT_EQ(host32(&r[4 * size_t(w)]), want) << "layout '" << c.layout << "' word " << w;
        }
    }
}

// The length is passed separately because the data may contain null bytes. A sum that starts at
// zero stays zero over zero bytes, whatever their number.
TEST(MfsCrc, KnownValues)
{
    struct Case {
        const char *data;
        uint32_t length;
        uint32_t crc;
    };
    const Case cases[] = {
        {"abc", 3, 0xCA6598D0u},       {"", 0, 0u},
        {"123456789", 9, 0x2DFD2D88u}, // no initial or final inversion
        {"\0\0\0\0", 4, 0u},           {"\xff", 1, 0x2D02EF8Du},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mfs_crc(c.data, c.length), c.crc) << c.data;
}

// The fsid is multiplied by 67289, cut to 32 bits, then reduced modulo the slot count. For 100000
// and 3072 slots, leaving out the cut would give 416 instead of 2464. A count of 0xFFFFFFFF shows
// the cut product itself.
TEST(FsidHash, ProductWrapsAtThirtyTwoBits)
{
    struct Case {
        uint32_t count;
        int32_t fsid;
        uint32_t slot;
    };
    const Case cases[] = {
        {3072, 1, 2777},         {3072, 100000, 2464}, // 6,728,900,000 wraps to 2,433,932,704 first
        {3072, -1, 1319},                              // taken as 0xFFFFFFFF
        {3072, INT32_MIN, 2048}, {3072, 0, 0},         {1, 12345, 0}, {0xFFFFFFFFu, 100000, 2433932704u},
    };
    // The hash reads its slot count from this global, so the test puts the old value back for
    // whatever runs later in the process. The EXPECT checks do not return early, so the restore is
    // reached even when one fails.
    const uint32_t saved = inode_count;
    for (const Case &c : cases) {
        inode_count = c.count;
        EXPECT_EQ(fsid_hash(c.fsid), c.slot) << c.count << " " << c.fsid;
    }
    inode_count = 0;
    EXPECT_EQ(fsid_hash(77), 0u); // no slots: no division by zero
    inode_count = saved;
}

} // namespace
