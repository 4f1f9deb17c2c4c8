// Images built by the library, read back with the independent image_view.
#include "image_view.h"
#include "mfsimage.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using mfsimage::image_recipe;
using mfsimage::object_recipe;
using mfsimage::pattern_object;
using mfsimage::zone;
using mfsimage::zone_recipe;
using view::bytes;

namespace {

using quillontest::TempDir;

// The bytes an object with this seed should hold from offset on. They come from the library's own
// generator, so a comparison with them tests where the data was placed and how it is read back,
// not the generator itself.
bytes pattern(uint64_t seed, uint64_t offset, size_t n)
{
    bytes b(n);
    mfsimage::pattern_fill(seed, offset, b.data(), n);
    return b;
}

// An object whose data is given literally. The other fields keep their defaults, so a test sets
// only what it wants to differ.
object_recipe bytes_object(int32_t fsid, const bytes &data)
{
    object_recipe o;
    o.fsid = fsid;
    o.data.kind = mfsimage::data_source::bytes;
    o.data.data = data;
    return o;
}

// Every object of the recipe, found by hash as the recorder finds it, with its data.
void expect_objects_readable(const view::image_view &v, const image_recipe &recipe, const std::vector<bytes> &expected)
{
    // expected[i] belongs to recipe.objects[i], so the two lists must be in the same order and
    // equally long. An ASSERT that fails here leaves this helper only; the calling test goes on.
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        SCOPED_TRACE("object " + std::to_string(o.fsid));
        view::inode in;
        ASSERT_TRUE(v.find(o.fsid, &in));
        EXPECT_EQ(in.type, o.type);
        EXPECT_EQ(in.units, o.units);
        bytes data = v.object_data(in);
        // Sizes first: a short read shows up as a wrong length, and the bytes are compared only
        // when the lengths agree.
        ASSERT_EQ(data.size(), expected[i].size());
        EXPECT_TRUE(data == expected[i]);
    }
}

// The super block and every zone map: magic, CRCs, pointers, the zones as given.
void expect_structures_sound(const view::image_view &v, const image_recipe &recipe, const mfsimage::build_result &r)
{
    const unsigned char *sb = v.super_block.data();
    EXPECT_EQ(view::be32(sb + 4), 0xABBAFEEDu);
    // The checksum covers the first 232 bytes, with its own field at byte 8 replaced by the
    // placeholder while it is computed.
    EXPECT_EQ(view::be32(sb + 8), view::record_crc(v.super_block, 232, 8));
    EXPECT_EQ(view::be32(sb + 164), v.mfs_total);
    EXPECT_EQ(r.mfs_sectors, v.mfs_total);
    // Has to come before zones[0] and the loop below, which index the loaded zones by the recipe's
    // count.
    ASSERT_EQ(v.zones.size(), recipe.zones.size());
    EXPECT_EQ(view::be32(sb + 196), v.zones[0].map_sector);
    uint32_t slots = 0;
    for (size_t i = 0; i < recipe.zones.size(); i++) {
        SCOPED_TRACE("zone " + std::to_string(i));
        const view::zone &z = v.zones[i];
        // Each map carries its own sector number; it must match the place where following the
        // chain found it.
        EXPECT_EQ(z.sector_field, z.map_sector);
        EXPECT_EQ(z.stored_crc, z.computed_crc);
        EXPECT_EQ(z.type, recipe.zones[i].type);
        EXPECT_EQ(z.start, recipe.zones[i].start);
        EXPECT_EQ(z.size, recipe.zones[i].sectors);
        if (z.type == 0)
            slots += z.size / 2;
    }
    // The slot count is reached in three ways: from the recipe's sizes, by the reader from the
    // zone maps, and by the builder in its result. They have to agree, because the hash is taken
    // modulo this number.
    EXPECT_EQ(v.inode_count, slots);
    EXPECT_EQ(r.inode_count, slots);
}

// One way of laying out the disk. `make` fills in devices, partitions, zones and swap; `devices`
// names the files to open afterwards, in recipe order, and `mfs_total` is the number of usable
// sectors the reader must arrive at.
struct shape {
    const char *name;
    std::function<void(image_recipe &, const TempDir &)> make;
    std::vector<std::string> devices;
    uint64_t mfs_total;
};

} // namespace

// The same objects over each way of laying MFS on disk.
TEST(Layout, ObjectsReadBackOverEveryDiskShape)
{
    auto one_device = [](image_recipe &s, const TempDir &d) {
        // Size 0 leaves the size to the builder. The last zone ends at 40000 + 4096 = 44096, which
        // rounded up to whole 1024s gives the 45056 expected below.
        s.devices.push_back({d.file("a.img"), 0, 0});
        s.zones = {zone(mfsimage::zone_inode, 1024, 2048), zone(mfsimage::zone_media, 8192, 16384),
                   zone(mfsimage::zone_app, 40000, 4096)};
    };
    // 5000 and 30000 sectors count as 4096 and 29696: the media zone spans the seam.
    auto two_devices = [](image_recipe &s, const TempDir &d) {
        s.devices.push_back({d.file("a.img"), 5000, 0});
        s.devices.push_back({d.file("b.img"), 30000, 0});
        s.zones = {zone(mfsimage::zone_inode, 64, 1024), zone(mfsimage::zone_media, 2048, 12000)};
    };
    // MFS partitions of 3000 and 20000 sectors (2048 and 19456 used) among others.
    auto partitioned = [](image_recipe &s, const TempDir &d) {
        s.devices.push_back({d.file("disk.img"), 0, 0});
        mfsimage::partition_recipe map, boot, mfs1, other, mfs2;
        // The two MFS partitions further down set no type, because MFS is the default.
        map.type = "Apple_partition_map", map.start = 1, map.sectors = 63;
        boot.type = "Image", boot.sectors = 1000;
        mfs1.sectors = 3000;
        other.type = "Apple_Free", other.sectors = 5000;
        mfs2.sectors = 20000;
        s.partitions = {map, boot, mfs1, other, mfs2};
        // The media zone covers MFS sectors 1024 to 21023. It crosses the partition seam at 2048
        // and still fits in the 2048 + 19456 = 21504 usable sectors.
        s.zones = {zone(mfsimage::zone_inode, 100, 512), zone(mfsimage::zone_media, 1024, 20000)};
    };
    std::vector<shape> shapes = {
        {"one device", one_device, {"a.img"}, 45056},
        {"two devices", two_devices, {"a.img", "b.img"}, 4096 + 29696},
        {"partition map", partitioned, {"disk.img"}, 2048 + 19456},
        {"one device, swapped",
         [&](image_recipe &s, const TempDir &d) {
             // Reuses the plain layout and changes only the byte order, so a failure in this shape
             // alone points at the swapping.
             one_device(s, d);
             s.swap16 = true;
         },
         {"a.img"},
         45056},
        {"partition map, swapped",
         [&](image_recipe &s, const TempDir &d) {
             partitioned(s, d);
             s.swap16 = true;
         },
         {"disk.img"},
         2048 + 19456},
    };
    for (const shape &sh : shapes) {
        SCOPED_TRACE(sh.name);
        // A new directory for each shape, since the shapes reuse the same file names.
        TempDir dir;
        image_recipe recipe;
        sh.make(recipe, dir);
        bytes file_data = pattern(77, 3, 10000);
        ASSERT_TRUE(quillontest::writeFile(dir.file("data.bin"), file_data));

        // 300000 bytes take 586 sectors; at no more than 100 sectors a run that makes at least 6
        // runs, as checked at the end.
        object_recipe runs = pattern_object(1000, 300000, 1000);
        runs.run_limit = 100;
        // Five bytes more than three chunks, so that the size has to be rounded up to a fourth.
        object_recipe chunks = pattern_object(1001, 3 * 131072 + 5, 1001);
        chunks.units = mfsimage::units_chunks;
        // 300 bytes stay below the 452 an inode can hold.
        object_recipe in_inode = bytes_object(1002, pattern(5, 0, 300));
        in_inode.in_inode = true;
        in_inode.type = mfsimage::type_tyfile;
        object_recipe from_file;
        from_file.fsid = 1004;
        from_file.data.kind = mfsimage::data_source::file;
        from_file.data.path = dir.file("data.bin");
        // The same order as `expected` below, which is matched by index.
        recipe.objects = {runs, chunks, in_inode, bytes_object(1003, {1, 2, 3}), from_file};
        bytes chunk_data = pattern(1001, 0, 3 * 131072 + 5);
        chunk_data.resize(4 * 131072, 0); // the object is four whole units
        std::vector<bytes> expected = {pattern(1000, 0, 300000), chunk_data, pattern(5, 0, 300), {1, 2, 3}, file_data};

        mfsimage::build_result result;
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, &result, &error), 0) << error;
        std::vector<std::string> paths;
        // The devices are opened in recipe order, because disk sectors are numbered through them
        // one after another.
        for (const std::string &name : sh.devices)
            paths.push_back(dir.file(name));
        view::image_view v;
        ASSERT_TRUE(v.open(paths, recipe.swap16));
        EXPECT_EQ(v.partitioned, !recipe.partitions.empty());
        EXPECT_EQ(v.mfs_total, sh.mfs_total);
        std::string problem;
        ASSERT_TRUE(v.load(&problem)) << problem;
        expect_structures_sound(v, recipe, result);
        expect_objects_readable(v, recipe, expected);

        // With no devlist in the recipe, the super block is expected to list the device paths
        // themselves, in order and with one blank between them.
        std::string devlist;
        for (const std::string &p : paths)
            devlist += (devlist.empty() ? "" : " ") + p;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.super_block.data() + 36)), devlist);
        view::inode in;
        ASSERT_TRUE(v.find(1001, &in));
        // Counted in chunks, not bytes: 3 * 131072 + 5 bytes make 4 chunks.
        EXPECT_EQ(in.size, 4u);
        ASSERT_TRUE(v.find(1002, &in));
        // A run count of 0 is what tells a reader that the data is in the inode.
        EXPECT_EQ(in.runs, 0u);
        EXPECT_EQ(in.size, 300u);
        ASSERT_TRUE(v.find(1000, &in));
        EXPECT_GE(in.runs, 6u);
        // Run k is a pair of 32-bit fields, the start at byte 60 + 8 * k and the count at 64 + 8 *
        // k. The limit applies to each run, not just to the average.
        for (uint32_t k = 0; k < in.runs; k++)
            EXPECT_LE(view::be32(in.raw.data() + 64 + 8 * k), 100u);
    }
}

// A run is read from the device that holds its first sector, so allocation must
// break runs where a device or an MFS partition ends.
TEST(Layout, RunsBreakAtDeviceAndPartitionSeams)
{
    struct seam_case {
        const char *name;
        bool partitioned;
        uint32_t seam; // MFS sector where the first device or partition ends
    };
    // The seams follow from rounding down to whole 1024s: a device of 5000 sectors ends at 4096, a
    // partition of 3000 at 2048.
    for (const seam_case &c : {seam_case{"devices", false, 4096}, seam_case{"partitions", true, 2048}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        image_recipe recipe;
        if (c.partitioned) {
            recipe.devices.push_back({dir.file("disk.img"), 0, 0});
            mfsimage::partition_recipe a, b;
            a.sectors = 3000;
            b.sectors = 9000;
            recipe.partitions = {a, b};
        } else {
            recipe.devices.push_back({dir.file("a.img"), 5000, 0});
            recipe.devices.push_back({dir.file("b.img"), 0, 0});
        }
        // The data zone starts 100 sectors before the seam, so the object below has to cross it.
        recipe.zones = {zone(mfsimage::zone_inode, 8, 64), zone(mfsimage::zone_media, c.seam - 100, 1000)};
        // 300 sectors: 100 fit before the seam and 200 go after it. In MFS sectors the two runs
        // are adjacent, so only the seam is a reason to split them.
        recipe.objects = {pattern_object(42, 300 * 512, 42)};
        mfsimage::build_result r;
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;
        ASSERT_EQ(r.objects[0].runs.size(), 2u);
        EXPECT_EQ(r.objects[0].runs[0].sector, c.seam - 100);
        EXPECT_EQ(r.objects[0].runs[0].count, 100u);
        EXPECT_EQ(r.objects[0].runs[1].sector, c.seam);
        EXPECT_EQ(r.objects[0].runs[1].count, 200u);
        view::image_view v;
        std::vector<std::string> paths = {recipe.devices[0].path};
        if (!c.partitioned)
            paths.push_back(recipe.devices[1].path);
        ASSERT_TRUE(v.open(paths, false));
        std::string problem;
        ASSERT_TRUE(v.load(&problem)) << problem;
        view::inode in;
        ASSERT_TRUE(v.find(42, &in));
        // The reader maps only the first sector of each run, so one run across the seam would not
        // read back correctly here.
        EXPECT_TRUE(v.object_data(in) == pattern(42, 0, 300 * 512));
    }
}

// Objects whose hash collides take the following slots; every slot probed past
// carries the chain bit, the last of a probe does not, and the table wraps.
TEST(Layout, CollisionsFollowTheirHomeSlotWithChainBits)
{
    const uint32_t slots = 512; // one inode zone of 1024 sectors
    // Homes are worked out with the reader's hash, so the builder's choice of slot is checked
    // against a separate calculation.
    auto home = [&](int32_t f) { return view::hash(f, slots); };
    // A, B and C share a home; D's home is the slot after it; Z's home is the last slot.
    int32_t a = 1, b = 0, c = 0, d = 0, z = 0, z2 = 0;
    // The first match goes to b and the second to c; the conditional picks which variable is
    // assigned. The multiplier is odd and 512 a power of two, so fsids share a home when they
    // differ by a multiple of 512: with a = 1 in slot 217, b is 513 and c is 1025.
    for (int32_t f = 2; !b || !c; f++)
        if (home(f) == home(a))
            (b ? c : b) = f;
    // Gives 362, whose home is slot 218, the one b will have been pushed into.
    for (int32_t f = 2; !d; f++)
        if (home(f) == (home(a) + 1) % slots)
            d = f;
    // Gives 151 and 663, both at home in slot 511, so the second has to wrap round to slot 0.
    for (int32_t f = 2; !z || !z2; f++)
        if (home(f) == slots - 1)
            (z ? z2 : z) = f;

    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("a.img"), 0, 0});
    recipe.zones = {zone(mfsimage::zone_inode, 1024, 1024), zone(mfsimage::zone_media, 4096, 1024)};
    // The order decides the slots, and d stands before c on purpose for the expectations below. a
    // takes 217, b moves to 218, d finds its home taken and moves to 219, and c passes all three
    // to reach 220.
    recipe.objects = {pattern_object(a, 600, a), pattern_object(b, 700, b), pattern_object(d, 800, d),
                      pattern_object(c, 900, c), pattern_object(z, 100, z), pattern_object(z2, 200, z2)};
    mfsimage::build_result r;
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;

    struct expect_slot {
        int32_t fsid;
        uint32_t slot;
        bool chain;
    };
    uint32_t h = home(a);
    // c's probe passes a, b and d, so those three carry the chain bit, while c ends the probe and
    // does not. In the same way z carries it for z2.
    std::vector<expect_slot> expected = {{a, h, true},
                                         {b, (h + 1) % slots, true},
                                         {d, (h + 2) % slots, true},
                                         {c, (h + 3) % slots, false},
                                         {z, slots - 1, true},
                                         {z2, 0, false}};
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("a.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    for (const expect_slot &e : expected) {
        SCOPED_TRACE("fsid " + std::to_string(e.fsid));
        view::inode in;
        uint32_t slot = 0;
        // The lookup itself depends on the chain bits: with one missing along the way, it would
        // stop before reaching the fsid.
        ASSERT_TRUE(v.find(e.fsid, &in, &slot));
        EXPECT_EQ(slot, e.slot);
        EXPECT_EQ((in.flags & 0x80000000u) != 0, e.chain);
        // The only inode zone starts at 1024 and each slot takes two sectors.
        EXPECT_EQ(v.slot_sector(slot), 1024 + 2 * slot);
        EXPECT_TRUE(v.object_data(in) == pattern(uint64_t(e.fsid), 0, in.size));
    }
}

// Slots and chain bits can be forced, so a reader can meet a probe that stops
// at a clear chain bit before the fsid it looks for.
TEST(Layout, ForcedSlotAndChainBit)
{
    const uint32_t slots = 512;
    int32_t a = 7, b = 0;
    // Finds 519, which is 7 + 512 and shares slot 495 with a.
    for (int32_t f = 8; !b; f++)
        if (view::hash(f, slots) == view::hash(a, slots))
            b = f;
    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("a.img"), 0, 0});
    recipe.zones = {zone(mfsimage::zone_inode, 1024, 1024), zone(mfsimage::zone_media, 4096, 1024)};
    object_recipe first = pattern_object(a, 10, a), second = pattern_object(b, 10, b);
    // Overrides the bit on a. Together with the forced slot of b, far from its home, this leaves b
    // on the disk but out of reach of a probe.
    first.chain = false;
    second.slot = 17;
    recipe.objects = {first, second};
    mfsimage::build_result r;
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;
    EXPECT_EQ(r.objects[1].slot, 17u);
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("a.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    view::inode in;
    ASSERT_TRUE(v.find(a, &in));
    EXPECT_EQ(in.flags, 0u);
    EXPECT_FALSE(v.find(b, &in)); // b's probe starts at a's slot and stops there
    // Reads slot 17 directly, at sector 1024 + 34 = 1058, to show that b was written although find
    // cannot reach it. The fsid is the first field of the inode.
    bytes s17 = v.mfs_sector(v.slot_sector(17));
    EXPECT_EQ(view::be32(s17.data()), uint32_t(b));
}

// Explicit runs, size and run-count fields are written as given, even where they
// disagree with the data (runs ending before the size, runs outside MFS).
TEST(Layout, ExplicitRunsAndFieldOverrides)
{
    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("a.img"), 20480, 0});
    recipe.zones = {zone(mfsimage::zone_inode, 1024, 1024), zone(mfsimage::zone_media, 4096, 8192)};
    // 204800 bytes are 400 sectors, exactly the 100 + 300 of the two runs, so the data is split
    // between them without a remainder.
    object_recipe split = pattern_object(10, 204800, 10);
    split.runs = {{5000, 100}, {9000, 300}};
    // The size field claims 1000000 bytes, while the runs are laid out for the 4096 bytes of real
    // data.
    object_recipe short_runs = pattern_object(11, 4096, 11);
    short_runs.size = 1000000; // runs end long before this
    object_recipe outside = pattern_object(12, 1024, 12);
    // Sector 15000 lies past the data zone, which ends at 12287, but still inside the 20480
    // sectors of MFS, so it is written.
    outside.runs = {{15000, 1}, {50000000, 1}}; // the second lies beyond MFS: not written
    object_recipe counted = pattern_object(13, 512, 13);
    counted.run_count = 100; // more than an inode can hold
    object_recipe odd_units = pattern_object(14, 512, 14);
    odd_units.units = 0x1000;
    recipe.objects = {split, short_runs, outside, counted, odd_units};
    mfsimage::build_result r;
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;

    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("a.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    view::inode in;
    ASSERT_TRUE(v.find(10, &in));
    EXPECT_EQ(in.runs, 2u);
    // The pairs start at byte 60 of the inode: 5000 and 100, then 9000 and 300.
    EXPECT_EQ(view::be32(in.raw.data() + 60), 5000u);
    EXPECT_EQ(view::be32(in.raw.data() + 64), 100u);
    EXPECT_EQ(view::be32(in.raw.data() + 68), 9000u);
    EXPECT_EQ(view::be32(in.raw.data() + 72), 300u);
    // Sector counts turned into bytes: the first run holds 100 * 512 = 51200 of them, and the
    // second continues the pattern from that offset for 300 * 512 = 153600.
    EXPECT_TRUE(v.read_run(5000, 100) == pattern(10, 0, 51200));
    EXPECT_TRUE(v.read_run(9000, 300) == pattern(10, 51200, 153600));

    ASSERT_TRUE(v.find(11, &in));
    EXPECT_EQ(in.size, 1000000u);
    // The reader stops when the runs do, so it returns 4096 bytes although the size field says
    // more.
    EXPECT_TRUE(v.object_data(in) == pattern(11, 0, 4096));

    ASSERT_TRUE(v.find(12, &in));
    EXPECT_EQ(view::be32(in.raw.data() + 68), 50000000u);
    // Read by sector, not through object_data, since the second run cannot be read.
    EXPECT_TRUE(v.read_run(15000, 1) == pattern(12, 0, 512));

    ASSERT_TRUE(v.find(13, &in));
    EXPECT_EQ(in.runs, 100u);
    ASSERT_TRUE(v.find(14, &in));
    EXPECT_EQ(in.units, 0x1000u);
}

// The knobs that make a reader fail or warn write exactly what they promise.
TEST(Layout, FaultKnobs)
{
    // `set` changes one thing in a working recipe before the build, and `check` looks for its
    // effect in the loaded image.
    struct knob {
        const char *name;
        std::function<void(image_recipe &)> set;
        std::function<void(const view::image_view &)> check;
    };
    // Apart from the two CRC knobs, the altered field is covered by a CRC computed over the
    // altered record. A reader then meets just the wrong value, not a bad checksum as well; the
    // magic and zone map cases check this.
    std::vector<knob> knobs = {
        {"super block CRC", [](image_recipe &s) { s.superblock.bad_crc = true; },
         [](const view::image_view &v) {
             EXPECT_NE(view::be32(v.super_block.data() + 8), view::record_crc(v.super_block, 232, 8));
         }},
        {"magic", [](image_recipe &s) { s.superblock.magic = 0xEDFEBAABu; },
         [](const view::image_view &v) {
             // Compared byte by byte, which pins the order on disk as well as the value.
             const unsigned char want[4] = {0xED, 0xFE, 0xBA, 0xAB};
             EXPECT_EQ(0, std::memcmp(v.super_block.data() + 4, want, 4));
             EXPECT_EQ(view::be32(v.super_block.data() + 8), view::record_crc(v.super_block, 232, 8));
         }},
        {"total", [](image_recipe &s) { s.superblock.total_secs = 123; },
         [](const view::image_view &v) { EXPECT_EQ(view::be32(v.super_block.data() + 164), 123u); }},
        {"devlist", [](image_recipe &s) { s.superblock.devlist = "/dev/hda10 /dev/hda11"; },
         [](const view::image_view &v) {
             EXPECT_STREQ(reinterpret_cast<const char *>(v.super_block.data() + 36), "/dev/hda10 /dev/hda11");
         }},
        {"no zone map", [](image_recipe &s) { s.superblock.no_zonemap = true; },
         [](const view::image_view &v) {
             EXPECT_EQ(view::be32(v.super_block.data() + 196), 0u);
             // A first pointer of 0 ends the chain before it begins, so load succeeds with no
             // zones.
             EXPECT_TRUE(v.zones.empty());
         }},
        {"zone map CRC", [](image_recipe &s) { s.zones[1].bad_crc = true; },
         [](const view::image_view &v) {
             // The damage must stay in the map that was asked for: zone 0 keeps a good CRC.
             EXPECT_EQ(v.zones[0].stored_crc, v.zones[0].computed_crc);
             EXPECT_NE(v.zones[1].stored_crc, v.zones[1].computed_crc);
         }},
        {"zone map sector field", [](image_recipe &s) { s.zones[1].stored_sector = 4242; },
         [](const view::image_view &v) {
             EXPECT_EQ(v.zones[1].sector_field, 4242u);
             EXPECT_EQ(v.zones[1].stored_crc, v.zones[1].computed_crc);
         }},
        {"zone map start field", [](image_recipe &s) { s.zones[0].stored_start = 900000; },
         [](const view::image_view &v) {
             EXPECT_EQ(v.zones[0].start, 900000u);
             EXPECT_EQ(v.zones[0].stored_crc, v.zones[0].computed_crc);
         }},
        {"zone map placed and sized",
         [](image_recipe &s) {
             // Both the place and the size must reach the super block, since a reader learns the
             // first map's size from the pointer to it, not from the map.
             s.zones[0].map_sector = 700;
             s.zones[0].map_sectors = 3;
         },
         [](const view::image_view &v) {
             EXPECT_EQ(view::be32(v.super_block.data() + 196), 700u);
             EXPECT_EQ(view::be32(v.super_block.data() + 204), 3u);
             EXPECT_EQ(v.zones[0].stored_crc, v.zones[0].computed_crc);
             EXPECT_EQ(v.zones[1].map_sector, 1u); // the first free place
         }},
    };
    for (const knob &k : knobs) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        image_recipe recipe;
        recipe.devices.push_back({dir.file("a.img"), 0, 0});
        recipe.zones = {zone(mfsimage::zone_inode, 1024, 1024), zone(mfsimage::zone_media, 4096, 1024)};
        recipe.objects = {pattern_object(5, 1000, 5)};
        // Applied after the base recipe is complete, because some knobs index its zones.
        k.set(recipe);
        std::string error;
        // The result is optional: nullptr is passed when a test needs only the image.
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
        view::image_view v;
        ASSERT_TRUE(v.open({dir.file("a.img")}, false));
        std::string problem;
        // load compares neither the magic nor any CRC, so it succeeds for every knob here, and
        // judging the image is left to the check.
        ASSERT_TRUE(v.load(&problem)) << problem;
        k.check(v);
    }
}

// Checks the map itself: types in order, the place of the MFS partition, and the header fields of
// each entry.
TEST(Layout, PartitionMapEntries)
{
    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("disk.img"), 0, 0});
    mfsimage::partition_recipe other, mfs, bad;
    other.type = "Apple_Bootstrap";
    other.sectors = 100;
    mfs.sectors = 4096;
    bad.type = "Image";
    bad.sectors = 10;
    // Overrides the signature of the third entry only.
    bad.signature = 0x1234;
    recipe.partitions = {other, mfs, bad};
    recipe.zones = {zone(mfsimage::zone_inode, 8, 64)};
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("disk.img")}, false));
    ASSERT_TRUE(v.partitioned);
    ASSERT_EQ(v.partition_types.size(), 3u);
    EXPECT_EQ(v.partition_types[0], "Apple_Bootstrap");
    EXPECT_EQ(v.partition_types[1], "MFS");
    ASSERT_EQ(v.mfs_partitions.size(), 1u);
    EXPECT_EQ(v.mfs_partitions[0].first, 164u); // 64 + 100: laid one after another
    EXPECT_EQ(v.mfs_partitions[0].second, 4096u);
    struct entry {
        uint32_t sector;
        uint16_t signature;
    };
    // Entry n is in disk sector n, counting from 1. Each one repeats the total number of entries,
    // 3, at byte 4, so a reader can take it from any of them.
    for (entry e : {entry{1, 0x504D}, entry{2, 0x504D}, entry{3, 0x1234}}) {
        bytes s = v.disk_sector(e.sector);
        EXPECT_EQ(view::be16(s.data()), e.signature);
        EXPECT_EQ(view::be32(s.data() + 4), 3u);
    }
}

// A chain of any length, each map pointing at the next with its size.
TEST(Layout, LongZoneChain)
{
    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("a.img"), 0, 0});
    for (uint32_t i = 0; i < 40; i++) {
        // Every third zone holds inodes: 14 of the 40, with 50 slots each, so 700 slots in all.
        // The zones follow each other without gaps from 1024 to 5023.
        zone_recipe z = zone(i % 3 == 0 ? mfsimage::zone_inode : mfsimage::zone_media, 1024 + 100 * i, 100);
        // Map sizes alternate between 1 and 2 sectors, so a reader that assumed a fixed size would
        // go wrong at the second map.
        z.map_sectors = 1 + i % 2;
        recipe.zones.push_back(z);
    }
    std::string error;
    mfsimage::build_result r;
    ASSERT_EQ(mfsimage::build(recipe, &r, &error), 0) << error;
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("a.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    expect_structures_sound(v, recipe, r);
    // Stops one short of the end, because each step looks at the following zone; the last one is
    // checked after the loop.
    for (size_t i = 0; i + 1 < v.zones.size(); i++) {
        EXPECT_EQ(v.zones[i].next, v.zones[i + 1].map_sector);
        EXPECT_EQ(v.zones[i].next_size, recipe.zones[i + 1].map_sectors);
    }
    EXPECT_EQ(v.zones.back().next, 0u);
}

// Sectors beyond 4 GiB: 64-bit file offsets on every host, and a sparse file.
TEST(Layout, SparseImageBeyondFourGiB)
{
    TempDir dir;
    image_recipe recipe;
    recipe.devices.push_back({dir.file("a.img"), 0, 0});
    // 9000000 * 512 is 4608000000 bytes, past the 4294967296 that 32 bits can address, so an
    // offset cut to 32 bits would land elsewhere.
    recipe.zones = {zone(mfsimage::zone_inode, 9000000, 64), zone(mfsimage::zone_media, 9001000, 2048)};
    recipe.objects = {pattern_object(3, 100000, 3)};
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
    struct stat st;
    ASSERT_EQ(::stat(dir.file("a.img").c_str(), &st), 0);
    // The last zone ends at 9001000 + 2048 = 9003048, which rounds up to 9004032 sectors.
    EXPECT_EQ(uint64_t(st.st_size), (9003048ull + 1023) / 1024 * 1024 * 512); // whole 1024s
    // st_blocks counts 512-byte blocks really allocated. Less than 16 MiB on disk for a file of
    // over 4 GiB means that the unused stretches were left as holes.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 16ull << 20);
    view::image_view v;
    ASSERT_TRUE(v.open({dir.file("a.img")}, false));
    std::string problem;
    ASSERT_TRUE(v.load(&problem)) << problem;
    view::inode in;
    ASSERT_TRUE(v.find(3, &in));
    EXPECT_TRUE(v.object_data(in) == pattern(3, 0, 100000));
}

// What cannot be built is refused with a message naming the problem.
TEST(Layout, BuildErrors)
{
    struct bad_case {
        const char *name;
        std::function<void(image_recipe &)> set;
        const char *message;
    };
    // Each entry spoils a recipe that builds as it stands. The figures come from that recipe: the
    // inode zone is 1024 to 2047 with slots 0 to 511, the data zone 4096 to 5119. Hence starting
    // zone 1 at 2000 overlaps zone 0, and slot 512 is the first one that does not exist.
    std::vector<bad_case> cases = {
        {"no device", [](image_recipe &s) { s.devices.clear(); }, "no device"},
        {"first device without size",
         [](image_recipe &s) {
             // Put in front, so that the device without a size is no longer the last one.
             s.devices.insert(s.devices.begin(), mfsimage::device_recipe{"x.img", 0, 4});
         },
         "only the last device may leave its size to the builder"},
        {"no inode zone", [](image_recipe &s) { s.zones.erase(s.zones.begin()); }, "no inode zone"},
        {"data too large", [](image_recipe &s) { s.objects[0].data.length = 2000 * 512; },
         "object 5: needs 2000 sectors; the data zones have only 1024 free"},
        {"too many runs",
         [](image_recipe &s) {
             // 57 sectors at one sector a run is one run more than the 56 that fit.
             s.objects[0].data.length = 57 * 512;
             s.objects[0].run_limit = 1;
         },
         "needs 57 runs; an inode holds at most 56"},
        {"overlapping zones", [](image_recipe &s) { s.zones[1].start = 2000; }, "overlaps zone 0"},
        {"zone beyond MFS", [](image_recipe &s) { s.devices[0].sectors = 4096; },
         "zone 1 ends at sector 5119, beyond the end of MFS (4096 sectors)"},
        {"same fsid twice", [](image_recipe &s) { s.objects.push_back(s.objects[0]); }, "fsid given twice"},
        {"slot taken",
         [](image_recipe &s) {
             // Set before the copy, so both objects ask for slot 3; the new fsid keeps this from
             // being refused as a repeated fsid.
             s.objects[0].slot = 3;
             s.objects.push_back(s.objects[0]);
             s.objects[1].fsid = 6;
         },
         "object 6: slot 3 is taken"},
        {"slot beyond the zones", [](image_recipe &s) { s.objects[0].slot = 512; }, "slot 512 is beyond"},
        {"in-inode data too large", [](image_recipe &s) { s.objects[0].in_inode = true; },
         "1000 bytes do not fit in the inode"},
        {"allocation from an inode zone", [](image_recipe &s) { s.objects[0].zone = 0; }, "zone 0 is not a data zone"},
        {"devlist too long", [](image_recipe &s) { s.superblock.devlist = std::string(128, 'x'); },
         "too long for the super block"},
        {"no MFS partition",
         [](image_recipe &s) {
             mfsimage::partition_recipe p;
             p.type = "Image";
             p.sectors = 100;
             s.partitions = {p};
         },
         "no partition of type MFS"},
        {"MFS partition over the map",
         [](image_recipe &s) {
             mfsimage::partition_recipe p;
             // Starts at sector 1, where the first map entry belongs.
             p.start = 1;
             p.sectors = 10000;
             s.partitions = {p};
         },
         "overlaps the partition map"},
        {"data zone beyond the device files",
         [](image_recipe &s) {
             mfsimage::partition_recipe p;
             p.sectors = 10240; // MFS of 10240 sectors on a disk of 4096
             s.partitions = {p};
             s.devices[0].sectors = 4096;
         },
         "object 5: zone 1 sector 4096 lies beyond the device files"},
        {"same device twice",
         [](image_recipe &s) {
             // A size is set because only the last device may go without one, and the first of the
             // two copies is not the last.
             s.devices[0].sectors = 8192;
             s.devices.push_back(s.devices[0]);
         },
         "a.img given twice"},
        {"zone map across the device seam",
         [](image_recipe &s) {
             s.devices = {{"a.img", 1024, 0}, {"b.img", 0, 0}};
             // Zone 0 moves out of the way: its map takes sectors 1023 and 1024, and the zone used
             // to start at 1024. That leaves the device seam at 1024 as the problem.
             s.zones[0].start = 2048;
             s.zones[0].map_sector = 1023;
             s.zones[0].map_sectors = 2;
         },
         "the map of zone 0 crosses a device or partition boundary"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        image_recipe recipe;
        recipe.devices.push_back({dir.file("a.img"), 0, 0});
        recipe.zones = {zone(mfsimage::zone_inode, 1024, 1024), zone(mfsimage::zone_media, 4096, 1024)};
        recipe.objects = {pattern_object(5, 1000, 5)};
        c.set(recipe);
        // Done after `set`, so that devices added by a case are moved into the temporary directory
        // as well. Paths that are already absolute stay as they are.
        for (mfsimage::device_recipe &d : recipe.devices)
            if (d.path[0] != '/')
                d.path = dir.file(d.path);
        std::string error;
        EXPECT_EQ(mfsimage::build(recipe, nullptr, &error), -1);
        // Looks for a part of the message, so an entry can leave out the text around it, such as
        // the full path of a.img.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Checksums, CrcAndHashAgreeWithTheFormat)
{
    EXPECT_EQ(mfsimage::crc("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(mfsimage::crc("", 0), 0u);
    bytes data = pattern(9, 0, 4096);
    // The library's function and the reader's bitwise one must agree on a longer input too.
    EXPECT_EQ(mfsimage::crc(data.data(), data.size()), view::crc(data.data(), data.size()));
    EXPECT_EQ(mfsimage::hash_slot(1, 3072), 2777u);
    // 100000 * 67289 = 6728900000 leaves 2433932704 after wrapping, and that modulo 3072 is 2464.
    // Without the wrap the result would be 416.
    EXPECT_EQ(mfsimage::hash_slot(100000, 3072), 2464u); // the product wraps at 32 bits first
    EXPECT_EQ(mfsimage::hash_slot(-1, 3072), view::hash(-1, 3072));
}

// Any stretch of a pattern is the same bytes as that stretch of the whole.
TEST(Pattern, StretchesMatchTheWhole)
{
    bytes whole = pattern(21, 0, 5000);
    // The furthest stretch ends at 4095 + 700 = 4795, inside the 5000 bytes of the whole. Starts
    // such as 1, 7 and 13 make sure that a stretch need not begin at a multiple of 8.
    for (uint64_t offset : {0ull, 1ull, 7ull, 8ull, 13ull, 4095ull}) {
        for (size_t n : {size_t(1), size_t(9), size_t(700)}) {
            bytes part = pattern(21, offset, n);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + long(offset))) << offset << " " << n;
        }
    }
    // Different seeds must give different bytes; otherwise the data checks in this file could not
    // tell one object from another.
    EXPECT_FALSE(pattern(21, 0, 64) == pattern(22, 0, 64));
}
