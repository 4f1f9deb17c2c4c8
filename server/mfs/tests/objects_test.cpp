// Finding inodes by hash and reading objects, over images made by the builder
// and mounted in this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "image_fixture.h"
#include "mfs.h"
#include "mfs_control.h"

namespace {

using mfsimage::object_recipe;
using mfsimage::run;

std::vector<unsigned char> read_object(int32_t fsid, uint64_t offset, uint32_t n, uint32_t *got)
{
    std::vector<unsigned char> buf(n, 0xEE);
    *got = fsid_read(fsid, buf.data(), offset, n);
    buf.resize(*got);
    return buf;
}

object_recipe in_inode_object(int32_t fsid, size_t length)
{
    object_recipe o;
    o.fsid = fsid;
    o.in_inode = true;
    o.data.kind = mfsimage::data_source::bytes;
    for (size_t i = 0; i < length; ++i)
        o.data.data.push_back(uint8_t(fsid + int32_t(i) * 7));
    return o;
}

class Objects : public ::testing::Test {
protected:
    void TearDown() override { mfs_reset(); }
    std::string mount_image(const mfsimage::image_recipe &recipe)
    {
        last = build_image(recipe);
        mount({{"MFS_DEVICE", recipe.devices[0].path}});
        return recipe.devices[0].path;
    }
    TempDir dir;
    mfsimage::build_result last;
};

// Inode zones of 4096 and 2048 sectors with a data zone between them: 3072
// slots, so the hash's 32-bit wrap shows (a power of two would hide it).
TEST_F(Objects, HashWrapsAndSlotsSpanTheInodeZones)
{
    mfsimage::image_recipe recipe;
    recipe.devices.push_back(device(dir.file("disk"), 0));
    recipe.zones.push_back(zone(mfsimage::zone_inode, 1000, 4096));
    recipe.zones.push_back(zone(mfsimage::zone_media, 10240, 8192));
    recipe.zones.push_back(zone(mfsimage::zone_inode, 900000, 2048));
    recipe.objects.push_back(pattern_object(1, 5000, 11));
    recipe.objects.push_back(pattern_object(100000, 70000, 12));
    mount_image(recipe);

    EXPECT_EQ(inode_count, 3072u);
    struct SlotCase {
        uint32_t slot, sector;
    };
    for (SlotCase c : {SlotCase{0, 1000}, SlotCase{2047, 5094}, SlotCase{2048, 900000}, SlotCase{3071, 902046}})
        EXPECT_EQ(inode_sector(c.slot), c.sector) << c.slot;
    testing::internal::CaptureStderr();
    EXPECT_EQ(inode_sector(3072), MFS_NO_SECTOR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Didn't find hash c00 in zones!\n");

    EXPECT_EQ(fsid_hash(100000), 2464u);
    EXPECT_EQ(last.objects[1].inode_sector, 900000u + 2 * (2464 - 2048));
    struct ObjectCase {
        int32_t fsid;
        uint64_t length, seed;
    };
    for (ObjectCase c : {ObjectCase{1, 5000, 11}, ObjectCase{100000, 70000, 12}}) {
        EXPECT_EQ(fsid_size(c.fsid), int64_t(c.length));
        uint32_t got = 0;
        EXPECT_EQ(read_object(c.fsid, 0, 131072, &got), pattern_bytes(c.seed, 0, c.length)) << c.fsid;
    }
}

// In the small image (128 slots) fsids that agree modulo 128 share a home slot.
TEST_F(Objects, CollisionsAreFollowedAlongChainBits)
{
    struct Case {
        const char *name;
        std::vector<int32_t> fsids; // placed in this order; each probes past the earlier ones
        int32_t wanted;
        std::optional<bool> first_chain; // override of the first object's chain bit
        bool found;
    };
    const Case cases[] = {
        {"third in a chain", {1000, 1128, 1256}, 1256, {}, true},
        {"head of a chain", {1000, 1128, 1256}, 1000, {}, true},
        {"wraps past the last slot", {23, 151, 279}, 279, {}, true}, // home slot 127
        {"clear chain bit stops the probe", {1000, 1128}, 1128, false, false},
        {"missing fsid after a chain", {1000, 1128}, 1384, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        mfsimage::image_recipe recipe = small_image(d.file("disk"));
        for (int32_t f : c.fsids)
            recipe.objects.push_back(pattern_object(f, 600, uint64_t(f)));
        if (c.first_chain)
            recipe.objects[0].chain = c.first_chain;
        build_image(recipe);
        mount({{"MFS_DEVICE", d.file("disk")}});
        testing::internal::CaptureStderr();
        int64_t size = fsid_size(c.wanted);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.found) {
            EXPECT_EQ(size, 600);
            uint32_t got = 0;
            EXPECT_EQ(read_object(c.wanted, 0, 4096, &got), pattern_bytes(uint64_t(c.wanted), 0, 600));
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(size, -1);
            EXPECT_EQ(err, "ERROR: Didn't find fsid=" + std::to_string(c.wanted) + "!\n");
        }
        mfs_reset();
    }
}

TEST_F(Objects, ProbeEndsAfterOneRoundWhenEverySlotChains)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"));
    for (int32_t f = 1; f <= 128; ++f) {
        recipe.objects.push_back(in_inode_object(f, 4));
        recipe.objects.back().chain = true;
    }
    mount_image(recipe);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsid_size(5000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Didn't find fsid=5000!\n");
    EXPECT_EQ(fsid_size(77), 4);
}

// Runs (5000, 100) and (9000, 300) hold 204,800 bytes.
TEST_F(Objects, ReadsSpanRunsAndStopAtTheSize)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"), 10240);
    object_recipe o = pattern_object(42, 204800, 7);
    o.runs = {run{5000, 100}, run{9000, 300}};
    recipe.objects.push_back(o);
    object_recipe odd = pattern_object(43, 1000, 8); // ends inside a sector
    recipe.objects.push_back(odd);
    mount_image(recipe);

    struct Case {
        int32_t fsid;
        uint64_t offset;
        uint32_t n;
        uint32_t expect;
        uint64_t seed;
    };
    const Case cases[] = {
        {42, 0, 131072, 131072, 7},     // 100 sectors from the first run, 156 from the second
        {42, 131072, 131072, 73728, 7}, // the rest of the second run
        {42, 204800, 131072, 0, 7},     // at the end
        {42, 300000, 512, 0, 7},        // past the end
        {42, 50688, 1024, 1024, 7},     // sector 99 of run one and sector 0 of run two
        {42, 512, 1000, 1000, 7},       // a count that ends inside a sector
        {43, 0, 131072, 1000, 8},       {43, 512, 131072, 488, 8},
    };
    for (const Case &c : cases) {
        uint32_t got = 0;
        std::vector<unsigned char> data = read_object(c.fsid, c.offset, c.n, &got);
        EXPECT_EQ(got, c.expect) << c.fsid << " at " << c.offset;
        EXPECT_EQ(data, pattern_bytes(c.seed, c.offset, c.expect)) << c.fsid << " at " << c.offset;
    }
}

TEST_F(Objects, ManyRunsAreConvertedBeyondTheFixedRunLayout)
{
    // 40 runs of 2 sectors: the run table reaches past the 24 runs of its layout.
    mfsimage::image_recipe recipe = small_image(dir.file("disk"));
    object_recipe o = pattern_object(9, 40 * 1024, 3);
    for (uint32_t i = 0; i < 40; ++i)
        o.runs.push_back(run{3000 - 20 * i, 2});
    recipe.objects.push_back(o);
    mount_image(recipe);
    uint32_t got = 0;
    EXPECT_EQ(read_object(9, 0, 40 * 1024, &got), pattern_bytes(3, 0, 40 * 1024));
    EXPECT_EQ(got, 40u * 1024);
}

TEST_F(Objects, DataHeldInTheInode)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"));
    recipe.objects.push_back(in_inode_object(300, 300));
    recipe.objects.push_back(in_inode_object(452, 452)); // as much as an inode holds
    mount_image(recipe);
    const auto &want300 = recipe.objects[0].data.data;
    const auto &want452 = recipe.objects[1].data.data;
    struct Case {
        int32_t fsid;
        uint64_t offset;
        uint32_t n;
        const std::vector<uint8_t> *want;
        uint32_t expect;
    };
    const Case cases[] = {
        {300, 0, 131072, &want300, 300}, {300, 0, 100, &want300, 100},    {300, 300, 131072, &want300, 0},
        {300, 512, 131072, &want300, 0}, {452, 0, 131072, &want452, 452},
    };
    for (const Case &c : cases) {
        uint32_t got = 0;
        std::vector<unsigned char> data = read_object(c.fsid, c.offset, c.n, &got);
        EXPECT_EQ(got, c.expect);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), c.want->begin())) << c.fsid << " at " << c.offset;
    }
    EXPECT_EQ(fsid_size(300), 300);
}

TEST_F(Objects, SizeByUnits)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"), 8192);
    object_recipe chunks = pattern_object(10, 131072, 1);
    chunks.units = mfsimage::units_chunks;
    chunks.size = 10; // claims more than its runs hold
    recipe.objects.push_back(chunks);
    object_recipe odd = pattern_object(11, 4096, 2);
    odd.units = 7; // not a unit MFS knows
    recipe.objects.push_back(odd);
    mount_image(recipe);

    EXPECT_EQ(fsid_size(10), 1310720);
    // The runs end before the size: the data found, then nothing.
    uint32_t got = 0;
    EXPECT_EQ(read_object(10, 0, 131072, &got), pattern_bytes(1, 0, 131072));
    read_object(10, 131072, 131072, &got);
    EXPECT_EQ(got, 0u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(fsid_size(11), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: fsid=11 Unknown units 7\n");
    // Reading does not refuse other units: the size counts bytes.
    EXPECT_EQ(read_object(11, 0, 131072, &got), pattern_bytes(2, 0, 4096));
}

TEST_F(Objects, InodesClaimingMoreThanTheyHoldAreRefused)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"));
    object_recipe runs = pattern_object(20, 1024, 1);
    runs.run_count = 57;
    recipe.objects.push_back(runs);
    object_recipe data = in_inode_object(21, 100);
    data.size = 453;
    recipe.objects.push_back(data);
    object_recipe fine = pattern_object(22, 1024, 2);
    recipe.objects.push_back(fine);
    mount_image(recipe);

    struct Case {
        int32_t fsid;
        const char *message;
    };
    for (Case c : {Case{20, "ERROR: fsid=20 has 57 runs, more than an inode holds\n"},
                   Case{21, "ERROR: fsid=21 has 453 bytes of inode data, more than an inode holds\n"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fsid_size(c.fsid), -1);
        unsigned char buf[512];
        EXPECT_EQ(fsid_read(c.fsid, buf, 0, sizeof buf), 0u);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string(c.message) + c.message);
    }
    EXPECT_EQ(fsid_size(22), 1024); // the reader goes on
}

TEST_F(Objects, InodeCacheStartsAsFsidZeroAndSurvivesFailedLookups)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"));
    recipe.objects.push_back(pattern_object(0, 1234, 5)); // fsid 0 does exist on this disk
    recipe.objects.push_back(pattern_object(1, 777, 6));
    recipe.objects.push_back(pattern_object(2, 999, 7)); // home slot 50, shared with fsid 130
    mount_image(recipe);

    // Before any lookup fsid 0 is the empty object of the cache.
    EXPECT_EQ(fsid_size(0), 0);
    unsigned char buf[4096];
    EXPECT_EQ(fsid_read(0, buf, 0, sizeof buf), 0u);

    EXPECT_EQ(fsid_size(1), 777);
    // The lookup of 130 reads the inode of 2 and fails; 1 must still be cached whole.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsid_size(130), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Didn't find fsid=130!\n");
    EXPECT_EQ(fsid_size(1), 777);
    uint32_t got = 0;
    EXPECT_EQ(read_object(1, 0, 4096, &got), pattern_bytes(6, 0, 777));
    unsigned char inode[512];
    ASSERT_EQ(read_inode(1, inode), 0);
    uint32_t id;
    std::memcpy(&id, inode, 4);
    EXPECT_EQ(id, 1u);

    // After another lookup, fsid 0 is read from the disk.
    EXPECT_EQ(fsid_size(0), 1234);
}

// A device that ends before the data does: the object's data ends there, and
// no stale bytes are passed on.
TEST_F(Objects, FailingSectorReadEndsTheObjectsData)
{
    mfsimage::image_recipe recipe = small_image(dir.file("disk"), 5120);
    object_recipe o = pattern_object(50, 6144, 4);
    o.runs = {run{600, 4}, run{4090, 8}};
    recipe.objects.push_back(o);
    std::string disk = mount_image(recipe);
    // The device shrinks under the mounted reader: run two reaches past its end.
    // (Shrunk before the mount, MFS would end at 4096 and the read would fail
    // to map sector 4096 instead.)
    ASSERT_EQ(truncate(disk.c_str(), 4096 * 512), 0);

    testing::internal::CaptureStderr();
    uint32_t got = 0;
    EXPECT_EQ(read_object(50, 0, 131072, &got), pattern_bytes(4, 0, 2048));
    const std::string message = "failed to read 8 sectors at sector 4090 of [" + disk + "]\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);

    testing::internal::CaptureStderr();
    std::vector<unsigned char> sectors(8 * 512, 0xEE);
    EXPECT_EQ(mfs_read_sectors(sectors.data(), 4090, 8), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    std::vector<unsigned char> want = pattern_bytes(4, 2048, 6 * 512);
    want.resize(8 * 512, 0); // what the device did not give is zero, not stale
    EXPECT_EQ(sectors, want);
}

} // namespace
