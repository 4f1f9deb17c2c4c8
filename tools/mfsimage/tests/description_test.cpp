// The text description: what it parses into, and its messages for what it refuses.
#include "mfsimage.h"

#include <gtest/gtest.h>

using mfsimage::image_recipe;

namespace {

// The text is always parsed under the name "d", which is why each message expected below starts
// with "d:" and a line number. The result is passed through: 0 for accepted text, -1 for refused
// text.
int parse(const std::string &text, image_recipe *recipe, std::string *error)
{
    return mfsimage::parse_description(text, "d", recipe, error);
}

} // namespace

// Feeds one text through the parser and checks the recipe list by list. The size of a list is
// asserted before it is indexed, so a statement lost by the parser stops the test instead of
// reading past the end of a vector.
TEST(Description, ParsesEveryStatement)
{
    const std::string text =
        "# an image of everything\n"
        "\n"
        "device /tmp/a.img sectors=5000   # the first device\n"
        "device \"/tmp/with space.img\"\r\n"
        "partition Apple_partition_map start=1 sectors=63 name=map\n"
        "partition MFS sectors=0x1000 signature=0x1234\n"
        "swap16\n"
        "superblock magic=0xEDFEBAAB crc=bad total=99 devlist=\"/dev/hda10 /dev/hda11\" zonemap=none\n"
        "zone inode start=1024 sectors=2048 map=7 mapsectors=2 crc=bad sectorfield=9\n"
        "zone 17 start=8192 sectors=100\n"
        "object 1234 pattern length=1M runlimit=100 zone=1\n"
        "object -5 type=tyDir units=chunks pattern=77 length=3k size=9 runcount=70 slot=4 chain=1\n"
        "object 7 bytes=00fF10 runs=5000:100,9000:300\n"
        "object 8 text=\"say \\\"hi\\\" \\\\ \" inode type=3 units=0x1000\n"
        "object 9 file=data.bin\n"
        "recording parts=1234/-5,7 Title=\"A Show\" EpisodeTitle= Date=0612 Day=Sat TotalSize=12 "
        "FSID=99 Description=\"It is — fine\"\n"
        "catalog /tmp/cat\n";
    image_recipe s;
    std::string error;
    ASSERT_EQ(parse(text, &s, &error), 0) << error;

    ASSERT_EQ(s.devices.size(), 2u);
    EXPECT_EQ(s.devices[0].path, "/tmp/a.img");
    EXPECT_EQ(s.devices[0].sectors, 5000u);
    // Lines count from 1, and the comment and the blank line above are counted too.
    EXPECT_EQ(s.devices[0].line, 3);
    // The quotes keep the space in the path, and the CR that ends this line does not become part
    // of it.
    EXPECT_EQ(s.devices[1].path, "/tmp/with space.img");
    // Without sectors= the field stays 0. Text cannot ask for that value itself, since sectors=0
    // is refused in the next test.
    EXPECT_EQ(s.devices[1].sectors, 0u);

    ASSERT_EQ(s.partitions.size(), 2u);
    EXPECT_EQ(s.partitions[0].type, "Apple_partition_map");
    EXPECT_EQ(s.partitions[0].start, 1u);
    EXPECT_EQ(s.partitions[0].name, "map");
    EXPECT_EQ(s.partitions[1].type, "MFS");
    EXPECT_EQ(s.partitions[1].sectors, 4096u);
    EXPECT_EQ(s.partitions[1].signature, 0x1234);
    EXPECT_TRUE(s.swap16);

    // The overrides are optionals, so a field left out of the text can be told from one given as
    // 0.
    EXPECT_EQ(*s.superblock.magic, 0xEDFEBAABu);
    EXPECT_TRUE(s.superblock.bad_crc);
    EXPECT_EQ(*s.superblock.total_secs, 99u);
    EXPECT_EQ(*s.superblock.devlist, "/dev/hda10 /dev/hda11");
    EXPECT_TRUE(s.superblock.no_zonemap);

    ASSERT_EQ(s.zones.size(), 2u);
    EXPECT_EQ(s.zones[0].type, mfsimage::zone_inode);
    EXPECT_EQ(s.zones[0].start, 1024u);
    EXPECT_EQ(s.zones[0].sectors, 2048u);
    EXPECT_EQ(s.zones[0].map_sector, 7u);
    EXPECT_EQ(s.zones[0].map_sectors, 2u);
    EXPECT_TRUE(s.zones[0].bad_crc);
    EXPECT_EQ(*s.zones[0].stored_sector, 9u);
    EXPECT_EQ(s.zones[1].type, 17u);
    // With map= and mapsectors= left out, the place is 0 and the size one sector. As map=0 is
    // refused when written, 0 here means that no place was asked for.
    EXPECT_EQ(s.zones[1].map_sector, 0u);
    EXPECT_EQ(s.zones[1].map_sectors, 1u);

    ASSERT_EQ(s.objects.size(), 5u);
    const mfsimage::object_recipe &o0 = s.objects[0], &o1 = s.objects[1], &o2 = s.objects[2], &o3 = s.objects[3],
                                  &o4 = s.objects[4];
    EXPECT_EQ(o0.fsid, 1234);
    EXPECT_EQ(o0.data.kind, mfsimage::data_source::pattern);
    EXPECT_EQ(o0.data.seed, 1234u); // a bare `pattern` is seeded with the fsid
    // 1M is 1024 * 1024 = 1048576 bytes, just as 3k in the next object is 3 * 1024 = 3072.
    EXPECT_EQ(o0.data.length, 1u << 20);
    EXPECT_EQ(o0.run_limit, 100u);
    EXPECT_EQ(o0.zone, 1);
    EXPECT_EQ(o0.type, mfsimage::type_tystream);
    EXPECT_EQ(o0.line, 11);
    EXPECT_EQ(o1.fsid, -5);
    EXPECT_EQ(o1.type, mfsimage::type_tydir);
    EXPECT_EQ(o1.units, mfsimage::units_chunks);
    // An explicit pattern=77 replaces the fsid as the seed.
    EXPECT_EQ(o1.data.seed, 77u);
    EXPECT_EQ(o1.data.length, 3072u);
    EXPECT_EQ(*o1.size, 9u);
    EXPECT_EQ(*o1.run_count, 70u);
    EXPECT_EQ(*o1.slot, 4u);
    EXPECT_TRUE(*o1.chain);
    // Hex digits pair up in either case: 00, fF and 10 make three bytes.
    EXPECT_EQ(o2.data.data, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
    ASSERT_EQ(o2.runs.size(), 2u);
    EXPECT_EQ(o2.runs[1].sector, 9000u);
    EXPECT_EQ(o2.runs[1].count, 300u);
    std::string said(o3.data.data.begin(), o3.data.data.end());
    EXPECT_EQ(said, "say \"hi\" \\ ");
    EXPECT_TRUE(o3.in_inode);
    EXPECT_EQ(o3.type, 3);
    EXPECT_EQ(o3.units, 0x1000u);
    EXPECT_EQ(o4.data.kind, mfsimage::data_source::file);
    EXPECT_EQ(o4.data.path, "data.bin");

    ASSERT_EQ(s.recordings.size(), 1u);
    const mfsimage::recording_recipe &r = s.recordings[0];
    // Both '/' and ',' separate parts, and the list keeps no trace of which one was used.
    EXPECT_EQ(r.parts, (std::vector<int32_t>{1234, -5, 7}));
    EXPECT_EQ(*r.title, "A Show");
    // Must hold before the dereference: `EpisodeTitle=` has to be stored as an empty string, not
    // as a missing value.
    ASSERT_TRUE(r.episode_title.has_value());
    EXPECT_EQ(*r.episode_title, ""); // given empty: absent from the listing
    EXPECT_EQ(*r.fsid, "99");
    EXPECT_EQ(*r.description, "It is — fine");
    EXPECT_FALSE(s.recordings[0].line == 0);
    EXPECT_EQ(s.catalog_path, "/tmp/cat");
}

TEST(Description, ParsesTheDatabase)
{
    image_recipe s;
    std::string error;
    ASSERT_EQ(parse("show 9001 parts=1001/1002 program=5001 station=6001 date=-3 time=72000 state=3 name=\"a b\"\n"
                    "tivodb index=NowShowing meta=7 timezone=-18000 dst=2 dirfsid=40\n"
                    "program 5001 Title=Nova EpisodeTitle=\"Stars: Part?\" Description=\"x > y\"\n"
                    "station 6001 CallSign=KQED\n"
                    "show 9002 startdate=1 starttime=2 showing=0 damage=noprimary\n",
                    &s, &error),
              0)
        << error;
    ASSERT_TRUE(s.database.has_value());
    const mfsimage::tivo_database &db = *s.database;
    EXPECT_EQ(db.index, "NowShowing");
    EXPECT_EQ(db.meta, 7u);
    EXPECT_EQ(db.directory_fsid, 40);
    ASSERT_TRUE(db.location.has_value());
    EXPECT_EQ(db.location->time_zone_offset, -18000);
    EXPECT_EQ(db.location->use_daylight_savings, 2);
    ASSERT_EQ(db.programs.size(), 1u);
    EXPECT_EQ(db.programs[0].episode_title, "Stars: Part?");
    EXPECT_EQ(db.programs[0].description, "x > y");
    ASSERT_EQ(db.stations.size(), 1u);
    EXPECT_EQ(db.stations[0].call_sign, "KQED");
    ASSERT_EQ(db.recordings.size(), 2u);
    const mfsimage::db_recording &a = db.recordings[0], &b = db.recordings[1];
    EXPECT_EQ(a.parts, (std::vector<int32_t>{1001, 1002}));
    EXPECT_EQ(a.program, 5001);
    EXPECT_EQ(a.station, 6001);
    EXPECT_EQ(*a.date, -3);
    EXPECT_EQ(*a.time, 72000);
    EXPECT_EQ(a.state, 3);
    EXPECT_EQ(a.name, "a b");
    EXPECT_TRUE(a.showing);
    EXPECT_FALSE(b.showing);
    EXPECT_EQ(*b.start_date, 1);
    EXPECT_EQ(*b.start_time, 2);
    EXPECT_FALSE(b.date.has_value());
    EXPECT_EQ(b.damage, mfsimage::db_damage::no_primary);
}

TEST(Description, RefusesWithTheLineAndTheReason)
{
    struct bad {
        std::string text;
        std::string message;
    };
    const std::vector<bad> cases = {
        {"devise a.img", "d:1: unknown statement 'devise'"},
        {"\n# note\ndevice", "d:3: device: missing path"},
        {"sectors=5", "d:1: a line begins with a statement, not 'sectors='"},
        {"device a.img size=3", "d:1: device: unknown option 'size'"},
        {"device a.img b.img", "d:1: device: unexpected word 'b.img'"},
        {"device a.img sectors", "d:1: device: sectors needs a value (sectors=...)"},
        {"device a.img sectors=12x", "d:1: bad number '12x' for sectors"},
        {"device a.img sectors=-5", "d:1: bad number '-5' for sectors"},
        {"device a.img sectors= 5", "d:1: bad number '' for sectors"},
        {"device a.img sectors=4294967296", "d:1: sectors 4294967296 is too large (at most 4294967295)"},
        {"device a.img sectors=1 sectors=2", "d:1: device: sectors given twice"},
        {"device a.img sectors=0", "d:1: device: sectors must not be 0"},
        {std::string("device a\0b", 10), "d:1: NUL byte in the description"},
        {"partition MFS", "d:1: partition: missing sectors="},
        {"partition " + std::string(32, 'T') + " sectors=1", "d:1: partition: type and name hold at most 31 bytes"},
        {"partition MFS sectors=1 signature=0x10000", "d:1: signature 0x10000 is too large (at most 65535)"},
        {"swap16 yes", "d:1: swap16 takes nothing more"},
        {"superblock crc=good", "d:1: superblock: crc takes only the value bad"},
        {"superblock crc=bad\nsuperblock total=5", "d:2: superblock given twice"},
        {"superblock zonemap=some", "d:1: superblock: zonemap takes only the value none"},
        {"superblock devlist=" + std::string(128, 'x'), "d:1: superblock: devlist holds at most 127 bytes"},
        {"zone inode sectors=10", "d:1: zone: missing start="},
        {"zone inode start=10", "d:1: zone: missing sectors="},
        {"zone inodes start=1 sectors=2", "d:1: unknown zone type 'inodes' (inode, app, media or a number)"},
        {"zone inode start=1 sectors=2 map=0", "d:1: zone: map must not be 0 (the super block's sector)"},
        {"zone inode start=1 sectors=2 mapsectors=0", "d:1: zone: mapsectors must not be 0"},
        {"object", "d:1: object: missing fsid"},
        {"object x", "d:1: bad number 'x' for fsid"},
        {"object 2147483648", "d:1: fsid 2147483648 is too large (at most 2147483647)"},
        {"object 12 type=tyFoo", "d:1: unknown object type 'tyFoo' (NULL, tyFile, tyStream, tyDir, tyDb or a number)"},
        {"object 12 type=256", "d:1: object type 256 is too large (at most 255)"},
        {"object 12 units=kilo", "d:1: unknown units 'kilo' (bytes, chunks or a number)"},
        {"object 12 pattern", "d:1: object: pattern needs length="},
        {"object 12 pattern length=1T", "d:1: bad number '1T' for length"},
        {"object 12 text=ab length=4", "d:1: object: length goes with pattern only"},
        {"object 12 text=ab bytes=00", "d:1: object: give only one of file, pattern, bytes and text"},
        {"object 12 bytes=0g", "d:1: bytes: '0g' is not hex"},
        {"object 12 bytes=abc", "d:1: bytes: odd number of hex digits"},
        {"object 12 file=", "d:1: object: file needs a path"},
        {"object 12 runs=5000:100,9000", "d:1: bad run '9000' (want SECTOR:COUNT)"},
        {"object 12 runs=5000:", "d:1: bad number '' for a run's length"},
        {"object 12 inode runs=1:1", "d:1: object: data in the inode has no runs"},
        {"object 12 inode pattern length=453", "d:1: object: 453 bytes do not fit in the inode (at most 452)"},
        {"object 12 inode=1", "d:1: object: inode takes no value"},
        {"object 12 chain=2", "d:1: object: chain is 0 or 1"},
        {"object 12 text=\"abc", "d:1: unterminated quote"},
        {"object 12 text=\"a\"b", "d:1: text after a closing quote"},
        {"recording Title=x", "d:1: recording: missing parts="},
        {"recording parts=", "d:1: recording: parts names no fsid"},
        {"recording parts=1//2", "d:1: recording: empty part in parts '1//2'"},
        {"recording parts=1/", "d:1: recording: empty part in parts '1/'"},
        {"recording parts=1 Titel=x", "d:1: recording: unknown option 'Titel'"},
        {"recording parts=1 Title=\"a\tb\"", "d:1: recording field Title: may not contain a TAB"},
        {"recording parts=1 EpisodeTitle=\"a\rb\"", "d:1: recording field EpisodeTitle: may not contain a CR"},
        {"recording parts=1 Description=x<y", "d:1: recording field Description: may not contain '<'"},
        {"recording parts=1 Day=x>y", "d:1: recording field Day: may not contain '>'"},
        {"recording parts=1 Date=\"\xff\"", "d:1: recording field Date: is not UTF-8 text"},
        {"recording parts=1 FSID=\"\xc0\xaf\"", "d:1: recording field FSID: is not UTF-8 text"},
        {"catalog", "d:1: catalog: missing path"},
        {"catalog a b", "d:1: catalog takes only a path"},
        {"catalog a\ncatalog b", "d:2: catalog given twice"},
        {"tivodb index=", "d:1: tivodb: index needs a name of 1 to 200 bytes"},
        {"tivodb timezone=x", "d:1: bad number 'x' for timezone"},
        {"tivodb meta=-1", "d:1: bad number '-1' for meta"},
        {"program", "d:1: program: missing fsid"},
        {"program 5 Titel=x", "d:1: program: unknown option 'Titel'"},
        {"station 6 CallSign", "d:1: station: CallSign needs a value (CallSign=...)"},
        {"show 9 parts=1//2", "d:1: bad number '' for a part"},
        {"show 9 damage=torn", "d:1: show: unknown damage 'torn'"},
        {"show 9 showing=2", "d:1: show: showing is 0 or 1"},
        {"show 9 date=1.5", "d:1: bad number '1.5' for date"},
    };
    for (const bad &c : cases) {
        image_recipe s;
        std::string error;
        EXPECT_EQ(parse(c.text, &s, &error), -1) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}
