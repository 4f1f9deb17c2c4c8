// The MFS address space over local storage: devices concatenated in list order,
// the partition map, and sector reads, over images made by the builder.
#include <gtest/gtest.h>

#include <vector>

#include "image_fixture.h"
#include "mfs.h"
#include "mfs_control.h"

namespace {

using mfsimage::object_recipe;
using mfsimage::run;

// The 0xEE fill makes bytes that the read left alone stand out in a comparison. A failed read is
// recorded but the buffer still comes back, so the caller's own check reports too.
std::vector<unsigned char> read_sectors(uint32_t sector, uint32_t count)
{
    std::vector<unsigned char> buf(size_t(count) * 512, 0xEE);
    EXPECT_EQ(mfs_read_sectors(buf.data(), sector, count), 0);
    return buf;
}

// Reads an object through fsid_read in steps of at most 131072 bytes, advancing by what each call
// returned. 1200 sectors are 614400 bytes, so they take at least five calls, with offsets that
// must carry on correctly between them.
std::vector<unsigned char> whole_object(int32_t fsid, size_t length)
{
    std::vector<unsigned char> buf(length + 512, 0xEE);
    uint64_t offset = 0;
    while (offset < length) {
        uint32_t got = fsid_read(fsid, buf.data() + offset, offset, 131072);
        if (got == 0)
            break;
        offset += got;
    }
    // Cutting to the bytes received makes an object that ended early differ in size from the
    // expected pattern.
    buf.resize(offset);
    return buf;
}

class Storage : public ::testing::Test {
protected:
    // Mounting leaves state outside the fixture, so it is reset after each test, while dir still
    // exists. Tests that mount in a loop also reset at the end of each turn.
    void TearDown() override { mfs_reset(); }
    TempDir dir;
};

// A device of 1,000,500 sectors gives 1,000,448; the next device's sectors
// follow from there.
TEST_F(Storage, DevicesConcatenateInRoundedSizes)
{
    const std::string d0 = dir.file("hda10"), d1 = dir.file("hda11");
    mfsimage::image_recipe recipe;
    // The sizes round down to multiples of 1024: 977 * 1024 = 1000448 leaves 52 sectors of the
    // first device unused, and 2 * 1024 = 2048 leaves 52 of the second.
    recipe.devices = {device(d0, 1000500), device(d1, 2100)};
    recipe.zones.push_back(zone(mfsimage::zone_inode, 64, 256));
    recipe.zones.push_back(zone(mfsimage::zone_media, 999000, 3448)); // ends at 1,002,448
    recipe.objects.push_back(pattern_object(1, 1200 * 512, 21));      // split over both devices
    object_recipe second = pattern_object(2, 50 * 512, 22);
    // The run is fixed by hand because without the rounding sector 1000448 would still lie in the
    // first device's leftover 52 sectors, and the object would read back wrong.
    second.runs = {run{1000448, 50}}; // the second device's first sectors
    recipe.objects.push_back(second);
    build_image(recipe);

    struct Case {
        const char *name;
        MountEnv env;
    };
    // Both ways of naming the devices must give the same address space. The first also sets
    // MFS_DEVICE to a path where no image was built, so a mount that used it would show.
    const Case cases[] = {
        {"device list", {{"MFS_DEVLIST", d0 + " " + d1}, {"MFS_DEVICE", dir.file("not-consulted")}}},
        {"list from the super block", {{"MFS_DEVICE", d0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        mount(c.env);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(mfs_total_sectors(), 1000448u + 2048u);
        EXPECT_EQ(whole_object(1, 1200 * 512), pattern_bytes(21, 0, 1200 * 512));
        EXPECT_EQ(whole_object(2, 50 * 512), pattern_bytes(22, 0, 50 * 512));
        EXPECT_EQ(read_sectors(1000448, 2), file_bytes(d1, 0, 1024));
        // A read is split at the device boundary: the last 2 sectors of the first
        // device's rounded size, then the first 6 of the second, never the first
        // device's tail beyond its rounded size.
        std::vector<unsigned char> straddle = read_sectors(1000446, 8);
        std::vector<unsigned char> want = file_bytes(d0, 1000446ull * 512, 2 * 512);
        std::vector<unsigned char> next = file_bytes(d1, 0, 6 * 512);
        want.insert(want.end(), next.begin(), next.end());
        EXPECT_EQ(straddle, want);
        mfs_reset();
    }
}

// Types in map order: other, MFS, other, MFS. MFS is the two MFS partitions,
// each counted in whole 1024-sector units.
TEST_F(Storage, PartitionMapGivesMfsPartitionsInMapOrder)
{
    const std::string disk = dir.file("hda");
    mfsimage::image_recipe recipe;
    recipe.devices = {device(disk, 0)};
    // 2100 and 3000 sectors count as 2048 each, which gives the total of 4096 expected below.
    recipe.partitions = {partition("Apple_Free", 100, 1000), partition("MFS", 2000, 2100),
                         partition("Image", 5000, 500), partition("MFS", 6000, 3000)};
    recipe.zones.push_back(zone(mfsimage::zone_inode, 64, 256));
    recipe.zones.push_back(zone(mfsimage::zone_media, 512, 3584));
    // The media zone covers sectors 512 to 4095, so 3000 sectors in one run must cross the
    // partition boundary at 2048.
    recipe.objects.push_back(pattern_object(7, 3000 * 512, 31)); // over both partitions
    build_image(recipe);

    testing::internal::CaptureStderr();
    mount({{"MFS_DEVLIST", disk}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Found 2 MFS partitions\n");
    EXPECT_EQ(mfs_total_sectors(), 4096u);
    EXPECT_EQ(whole_object(7, 3000 * 512), pattern_bytes(31, 0, 3000 * 512));
    struct Case {
        uint32_t mfs_sector;
        uint64_t disk_sector;
    };
    // These are the first and last sectors of each partition: 2047 is at 2000 + 2047 = 4047, and
    // 2048 starts the second partition at 6000.
    for (Case c : {Case{0, 2000}, Case{2047, 4047}, Case{2048, 6000}, Case{4095, 8047}})
        EXPECT_EQ(read_sectors(c.mfs_sector, 1), file_bytes(disk, c.disk_sector * 512, 512)) << c.mfs_sector;
}

TEST_F(Storage, ReadBytesCopiesOnlyTheLength)
{
    const std::string disk = dir.file("disk");
    mfsimage::image_recipe recipe = small_image(disk);
    object_recipe o = pattern_object(3, 4 * 512, 41);
    o.runs = {run{1000, 4}};
    recipe.objects.push_back(o);
    build_image(recipe);
    mount({{"MFS_DEVICE", disk}});
    const std::vector<unsigned char> data = file_bytes(disk, 1000 * 512, 4 * 512);
    // The lengths lie on and around sector edges: 700 is one sector plus 188 bytes, and 2047 stops
    // one byte short of four sectors. Length 0 must succeed and write nothing.
    for (uint32_t length : {0u, 1u, 232u, 511u, 512u, 700u, 1024u, 2047u}) {
        std::vector<unsigned char> buf(4 * 512, 0xEE);
        EXPECT_EQ(mfs_read_bytes(buf.data(), 1000, length), 0);
        std::vector<unsigned char> want(data.begin(), data.begin() + length);
        // Past the length the buffer must still hold its 0xEE fill, even where the last sector was
        // only partly wanted.
        want.resize(4 * 512, 0xEE);
        EXPECT_EQ(buf, want) << length;
    }
}

TEST_F(Storage, HalfwordSwappedDiskReadsInHostOrder)
{
    if (host_is_big_endian())
        GTEST_SKIP() << "refused on a big-endian host (see the mount message tests)";
    for (bool partitioned : {false, true}) {
        SCOPED_TRACE(partitioned ? "with a partition map" : "plain");
        TempDir d;
        mfsimage::image_recipe recipe = small_image(d.file("disk"));
        if (partitioned)
            recipe.partitions.push_back(partition("MFS", 0, 4096));
        recipe.swap16 = true;
        // 70000 bytes are 136 sectors and 368 bytes, so the last sector is used in part. The 333
        // bytes kept in the inode end on an odd byte, halfway through a swapped pair.
        recipe.objects.push_back(pattern_object(5, 70000, 51));
        recipe.objects.push_back(pattern_object(6, 333, 52));
        recipe.objects.back().in_inode = true;
        build_image(recipe);
        testing::internal::CaptureStderr();
        mount({{"MFS_DEVLIST", d.file("disk")}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), partitioned ? "Found 1 MFS partitions\n" : "");
        EXPECT_EQ(mfs_swap16_mode(), 1);
        EXPECT_EQ(whole_object(5, 70000), pattern_bytes(51, 0, 70000));
        EXPECT_EQ(whole_object(6, 333), pattern_bytes(52, 0, 333));
        // The reset comes before d goes out of scope, and lets the next turn mount its own image.
        mfs_reset();
    }
}

} // namespace
