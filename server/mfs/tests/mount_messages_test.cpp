// Mounting as the server does, in a child process: the messages on standard
// error, byte for byte, and the exit status, for disks in both byte orders and
// for every condition that ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "mfs.h"

namespace {

using mfsimage::image_recipe;
using mfsimage::object_recipe;

// What one probe run must give. err is compared whole, so an empty err means that nothing may be
// printed there; a negative status marks a case that does not apply on this machine.
struct Expect {
    MountEnv env;
    std::vector<std::string> commands;
    std::string err;
    int status = 0;
    std::string out; // a line the probe must print, when not empty
};

// setup builds its image in the scratch directory it is given and only then returns the
// expectation, so the expected text can use paths, sector numbers and checksums of the finished
// image.
struct Case {
    const char *name;
    std::function<Expect(const TempDir &)> setup;
};

// The probe's line for reading a pattern object whole.
std::string read_line(uint64_t seed, uint32_t length)
{
    std::vector<unsigned char> want = pattern_bytes(seed, 0, length);
    return "read " + std::to_string(length) + " crc " + hex8(mfs_crc(want.data(), length));
}

// Adds fsid 5 with 70000 bytes of the pattern of seed 61, the numbers that read_line(61, 70000)
// expects back.
image_recipe with_object(image_recipe recipe)
{
    recipe.objects.push_back(pattern_object(5, 70000, 61));
    return recipe;
}

// The expectations that differ by host turn on this flag: swapping halfwords and reversing words
// give other results where the host order is already the disk's.
const bool big = host_is_big_endian();
const std::string swap_failed = "Failed to byte swap correctly\n";

const Case byte_order_cases[] = {
    {"disk in the recorder's order",
     [](const TempDir &d) {
         build_image(with_object(small_image(d.file("disk"))));
         // The read asks for 131072 bytes of a 70000-byte object, so the expected line also shows
         // that the count is cut at the object's end.
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {"read", "5", "0", "131072"}, "", 0, read_line(61, 70000)};
     }},
    {"halfword-swapped disk",
     [](const TempDir &d) {
         image_recipe s = with_object(small_image(d.file("disk")));
         s.swap16 = true;
         build_image(s);
         // A big-endian host leaves the halfwords as they are: the checksum and
         // then the magic fail.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}},
                       {"read", "5", "0", "131072"},
                       big ? crc_line(d.file("disk"), 0, 232, 8) + swap_failed : "",
                       big ? 1 : 0,
                       big ? "" : read_line(61, 70000)};
     }},
    {"partition map",
     [](const TempDir &d) {
         image_recipe s = with_object(small_image(d.file("disk")));
         s.partitions.push_back(partition("MFS", 0, 4096));
         build_image(s);
         // The map's signature in sector 0 sends the mount through the partition map. The line
         // about found partitions is normal output and is expected even on success.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}},
                       {"read", "5", "0", "131072"},
                       "Found 1 MFS partitions\n",
                       0,
                       read_line(61, 70000)};
     }},
    {"halfword-swapped disk with a partition map",
     [](const TempDir &d) {
         image_recipe s = with_object(small_image(d.file("disk")));
         s.partitions.push_back(partition("MFS", 0, 4096));
         // The swap covers the partition map as well, so the reader must recognise it from the
         // signature in sector 0 before it reads any entry.
         s.swap16 = true;
         build_image(s);
         // Where the halfwords stay swapped, the entry signature 504d reads as 4d50, and the mount
         // ends at the first entry, numbered 0.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}},
                       {"read", "5", "0", "131072"},
                       big ? "wrong magic 4d50 in partition 0\n" : "Found 1 MFS partitions\n",
                       big ? 1 : 0,
                       big ? "" : read_line(61, 70000)};
     }},
    {"magic stored byte-reversed",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         // A little-endian host loads these bytes as 0xABBAFEED, which the first magic test
         // accepts. byte_swap then turns the word into 0xEDFEBAAB, and the second test fails. No
         // checksum line is expected, as the builder's checksum covers this magic.
         s.superblock.magic = 0xEDFEBAAB;
         build_image(s);
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, swap_failed, 1, ""};
     }},
    {"magic stored with its halves swapped",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.superblock.magic = 0xFEEDABBA;
         build_image(s);
         // Read as 0xBAABEDFE on a little-endian host: the reader swaps the
         // halfwords, which spoils the checksum.
         std::string crc = big ? "" : crc_line(d.file("disk"), 0, 232, 8, true);
         // After the halfword swap the bytes are ED FE BA AB, so the magic is wrong after
         // byte_swap too and the mount ends there. A big-endian host has no checksum line because
         // its halfwords stay as stored.
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, crc + swap_failed, 1, ""};
     }},
    {"not a super block",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.superblock.magic = 0x12345678;
         build_image(s);
         // The message shows the word as the host loads it: the bytes 12 34 56 78 print as
         // 78563412 on a little-endian host.
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       std::string("Not a TiVo super block! (magic=0x") + (big ? "12345678" : "78563412") + ")\n",
                       1,
                       ""};
     }},
};

// Gives an image with `maps` zone maps in all, at least two: the inode and data zones of
// small_image, then one small zone for each further map.
image_recipe zone_chain(const std::string &path, uint32_t maps)
{
    image_recipe s = small_image(path);
    // Cuts the data zone to end at 512 + 1536 = 2048, which makes room for the small zones. The
    // first of them starts at 2068, and for 32 maps the last covers 2358 to 2367, well inside the
    // 4096 sectors.
    s.zones[1].sectors = 1536;
    for (uint32_t i = 2; i < maps; ++i)
        s.zones.push_back(zone(mfsimage::zone_app, 2048 + 10 * i, 10));
    return s;
}

// Gives a disk with mfs_count MFS partitions of 1024 sectors each. The one inode zone, sectors 64
// to 319, fits in the first of them.
image_recipe partitions(const std::string &path, uint32_t mfs_count)
{
    image_recipe s;
    s.devices = {device(path, 0)};
    for (uint32_t i = 0; i < mfs_count; ++i)
        s.partitions.push_back(partition("MFS", 0, 1024));
    s.zones.push_back(zone(mfsimage::zone_inode, 64, 256));
    return s;
}

// Joins n copies with single spaces, as a device list is written; n below 1 still gives one copy.
std::string repeated(const std::string &word, int n)
{
    std::string s = word;
    for (int i = 1; i < n; ++i)
        s += " " + word;
    return s;
}

const Case mount_cases[] = {
    {"first device missing",
     [](const TempDir &d) {
         // A failed open does not end the mount by itself. The super block then reads as zeros,
         // and the magic test ends it. The brackets are expected to be empty although a path was
         // given.
         return Expect{{{"MFS_DEVICE", d.file("missing")}},
                       {},
                       "failed to open []\nNot a TiVo super block! (magic=0x00000000)\n",
                       1,
                       ""};
     }},
    {"default device",
     [](const TempDir &) {
         // A real device of this name would be mounted in earnest, with results the test cannot
         // foretell, so the case is skipped through the negative status.
         if (access("/dev/hda10", F_OK) == 0)
             return Expect{{}, {}, "", -1, ""}; // this machine has one
         // With both variables unset the reader names the device it falls back on before it tries
         // to open it.
         return Expect{
             {},
             {},
             "Assuming MFS_DEVICE=/dev/hda10\nfailed to open []\nNot a TiVo super block! (magic=0x00000000)\n",
             1,
             ""};
     }},
    {"first device shorter than a sector",
     [](const TempDir &d) {
         FILE *f = fopen(d.file("short").c_str(), "wb");
         // Four bytes are less than the 512 of the first sector, so the open succeeds and the read
         // fails. Unlike a failed open, this ends the mount before the magic is looked at.
         fputs("tiny", f);
         fclose(f);
         return Expect{{{"MFS_DEVICE", d.file("short")}},
                       {},
                       "failed to read 1 sectors at sector 0 of [" + d.file("short") + "]\n",
                       1,
                       ""};
     }},
    {"a later device missing",
     [](const TempDir &d) {
         build_image(with_object(small_image(d.file("disk"))));
         // The two spaces between the names matter. One failed open is expected, and no warning
         // about the total, though two devices of 4096 sectors would make 8192. The object still
         // reads whole, so a failed later device does not stop the mount.
         return Expect{{{"MFS_DEVLIST", d.file("disk") + "  " + d.file("disk")}},
                       {"read", "5", "0", "131072"},
                       "failed to open []\n",
                       0,
                       read_line(61, 70000)};
     }},
    {"zone map at the wrong sector",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.zones[0].stored_sector = 77;
         mfsimage::build_result r = build_image(s);
         // The first number is where the chain led, taken from the builder's result; the second is
         // the false sector written into the map. No checksum line comes before it, so the map's
         // CRC matches its changed contents.
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       "sector wrong in zone (" + std::to_string(r.zone_map_sectors[0]) + " 77)\n",
                       1,
                       ""};
     }},
    {"31 zone maps",
     [](const TempDir &d) {
         // The longest chain that mounts. The added zones are not inode zones, so the count stays
         // at 256 / 2 = 128.
         build_image(zone_chain(d.file("disk"), 31));
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, "", 0, "mounted inode_count=128 total=4096"};
     }},
    {"32 zone maps",
     [](const TempDir &d) {
         build_image(zone_chain(d.file("disk"), 32));
         // The 32nd map fills the last slot of the zone table, which is fatal even if the chain
         // ends there.
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, "Too many zones\n", 1, ""};
     }},
    {"partition map entry without its signature",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.partitions = {partition("MFS", 0, 4096), partition("Apple_Free", 0, 100)};
         // The second entry is not an MFS one, yet it ends the mount, because the signature is
         // tested before the type. Entries are numbered from 0, hence partition 1, and the line
         // about found partitions is not reached.
         s.partitions[1].signature = 0x1234;
         build_image(s);
         return Expect{{{"MFS_DEVLIST", d.file("disk")}}, {}, "wrong magic 1234 in partition 1\n", 1, ""};
     }},
    {"20 MFS partitions",
     [](const TempDir &d) {
         build_image(partitions(d.file("disk"), 20));
         // 20 partitions just fill the table, and their sizes add up to 20 * 1024 = 20480 sectors.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}},
                       {},
                       "Found 20 MFS partitions\n",
                       0,
                       "mounted inode_count=128 total=20480"};
     }},
    {"21 MFS partitions",
     [](const TempDir &d) {
         build_image(partitions(d.file("disk"), 21));
         // The 21st entry is refused inside the loop over the map, so no count of found partitions
         // is printed.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}}, {}, "Too many MFS partitions (at most 20)\n", 1, ""};
     }},
    {"63 devices",
     [](const TempDir &d) {
         build_image(small_image(d.file("disk")));
         // The same image stands in the list 63 times and counts each time: 63 * 4096 = 258048.
         // The super block knows of only 4096, which gives a warning but no failure.
         return Expect{{{"MFS_DEVLIST", repeated(d.file("disk"), 63)}},
                       {},
                       "WARNING: total sectors doesn't match (total=258048 sb=4096)\n",
                       0,
                       ""};
     }},
    {"64 devices",
     [](const TempDir &d) {
         build_image(small_image(d.file("disk")));
         // One name more than the table takes; this is found before any super block test, so no
         // other message appears.
         return Expect{{{"MFS_DEVLIST", repeated(d.file("disk"), 64)}},
                       {},
                       "Too many devices in the device list (64, at most 63)\n",
                       1,
                       ""};
     }},
    {"sector beyond the devices",
     [](const TempDir &d) {
         build_image(small_image(d.file("disk")));
         // Tests both sides of the end: 4095 is the last sector and reads without a message, 4096
         // is the first one outside.
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {"sectors", "4095", "1", "sectors", "4096", "1"},
                       "Failed to map sector 4096\n",
                       1,
                       ""};
     }},
    {"sector beyond the MFS partitions",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.partitions.push_back(partition("MFS", 0, 4096));
         build_image(s);
         // The partition check comes before the device check, so the message is the partition
         // map's, unlike the case without a map.
         return Expect{{{"MFS_DEVLIST", d.file("disk")}},
                       {"sectors", "4096", "1"},
                       "Found 1 MFS partitions\nFailed to partition map sector 4096\n",
                       1,
                       ""};
     }},
    {"MFS partition beyond the disk",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.partitions.push_back(partition("MFS", 0, 4096));
         build_image(s);
         patch_be32(d.file("disk"), 512 + 8, 100000); // first map entry: its start
         // MFS sector 0 now lies at disk sector 100000, past the end of the disk. The map itself
         // still reads well, so the count is printed first, and the next read of the super block
         // fails.
         return Expect{
             {{"MFS_DEVLIST", d.file("disk")}}, {}, "Found 1 MFS partitions\nFailed to map sector 100000\n", 1, ""};
     }},
    {"no zone map",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         // With a zone map pointer of 0 the chain ends before its first map, and the inode count
         // stays 0.
         s.superblock.no_zonemap = true;
         build_image(s);
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, "No inode zones in MFS (inode_count=0)\n", 1, ""};
     }},
    {"no inode zone",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         // Only the data zone is left. Its map loads without complaint but adds no inode slots.
         s.zones.erase(s.zones.begin());
         build_image(s);
         return Expect{{{"MFS_DEVICE", d.file("disk")}}, {}, "No inode zones in MFS (inode_count=0)\n", 1, ""};
     }},
    {"first zone map of no sectors",
     [](const TempDir &d) {
         build_image(small_image(d.file("disk")));
         // Byte 204 of the super block holds the size of the first zone map. Patching the finished
         // file leaves the old CRC in place, so a mismatch line comes first, and crc_line must run
         // after the patch to compute the same value.
         patch_be32(d.file("disk"), 204, 0);
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       crc_line(d.file("disk"), 0, 232, 8) + "Bad zone map size 0 at sector 1\n",
                       1,
                       ""};
     }},
    {"zone map larger than MFS",
     [](const TempDir &d) {
         build_image(small_image(d.file("disk")));
         // A map at sector 1 with 5000 sectors would end at 5001, beyond the 4096 of the disk, so
         // it is refused before any memory is taken for it.
         patch_be32(d.file("disk"), 204, 5000);
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       crc_line(d.file("disk"), 0, 232, 8) + "Bad zone map size 5000 at sector 1\n",
                       1,
                       ""};
     }},
    {"super block with a wrong CRC",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         s.superblock.bad_crc = true;
         build_image(s);
         // A wrong checksum is only reported: the mount finishes with status 0 and the usual
         // counts.
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       crc_line(d.file("disk"), 0, 232, 8),
                       0,
                       "mounted inode_count=128 total=4096"};
     }},
    {"zone map with a wrong CRC",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         // Two sectors make the record 1024 bytes long, so the expected length shows that the
         // checksum covers the whole map and not just its first sector.
         s.zones[1].map_sectors = 2;
         s.zones[1].bad_crc = true;
         mfsimage::build_result r = build_image(s);
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       crc_line(d.file("disk"), uint64_t(r.zone_map_sectors[1]) * 512, 1024, 40),
                       0,
                       "mounted inode_count=128 total=4096"};
     }},
    {"total differs from the super block",
     [](const TempDir &d) {
         image_recipe s = small_image(d.file("disk"));
         // The disk has 4096 sectors. The recipe changes the field before the image is built, so
         // no checksum line comes with the warning.
         s.superblock.total_secs = 5000;
         build_image(s);
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {},
                       "WARNING: total sectors doesn't match (total=4096 sb=5000)\n",
                       0,
                       ""};
     }},
    {"fsid not in MFS",
     [](const TempDir &d) {
         build_image(with_object(small_image(d.file("disk"))));
         // The missing fsid comes first so that the answer for fsid 5 proves the process went on
         // after the error.
         return Expect{{{"MFS_DEVICE", d.file("disk")}},
                       {"size", "999", "size", "5"},
                       "ERROR: Didn't find fsid=999!\n",
                       0,
                       "size 70000"};
     }},
};

// Runs one case in a scratch directory of its own, which must outlive the probe because the image
// lies in it.
void check(const Case &c)
{
    SCOPED_TRACE(c.name);
    TempDir dir;
    Expect e = c.setup(dir);
    if (e.status < 0)
        return; // does not apply on this machine
    ProbeResult r = run_probe(e.env, e.commands);
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(r.status, e.status);
    if (!e.out.empty()) {
        // The newline ties the match to the end of a line, so "size 70000" is not found in a
        // longer number. Nothing ties its start.
        EXPECT_NE(r.out.find(e.out + "\n"), std::string::npos) << r.out;
    }
}

TEST(MountMessages, ByteOrdersOfTheDisk)
{
    // The checks do not stop at a failure, so the cases after a failed one still run; the trace in
    // check() names the case.
    for (const Case &c : byte_order_cases)
        check(c);
}

TEST(MountMessages, ConditionsOfTheStorageAndTheSuperBlock)
{
    for (const Case &c : mount_cases)
        check(c);
}

// A device that cannot seek (a pipe) ends the mount.
TEST(MountMessages, SeekFailure)
{
    TempDir dir;
    build_image(small_image(dir.file("disk")));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The good disk comes first, so the super block's first sector reads well and the failure
    // comes from the second device. pipe() sets no close-on-exec flag, so the child has the same
    // descriptor number and can open it under its own /proc/self/fd.
    ProbeResult r = run_probe({{"MFS_DEVLIST", dir.file("disk") + " /proc/self/fd/" + std::to_string(fds[0])}}, {});
    // Both ends stay open until the probe has ended: opening the read end of a pipe that has no
    // writer would block.
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(r.err, "llseek failed\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
