// The recordings list from the recorder's own database, through the real quillond:
// `quillond --list` and SHOWING without a listing script, on images of our builder.
// The same table runs against every build of the server (the box's too).
#include <gtest/gtest.h>

#include <functional>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "mfsimage.h"
#include "server_test_support.h"

using namespace servertest;

namespace {

using mfsimage::db_damage;
using mfsimage::db_recording;
using mfsimage::tivo_database;

constexpr uint64_t MiB = 1024 * 1024;

// Streams: 1001 fits one MiB, 1002 needs three (and so do both together), 1003 is empty.
mfsimage::image_recipe base_image(const TempDir &dir, uint32_t inode_sectors = 4096)
{
    mfsimage::image_recipe recipe;
    recipe.devices = {mfsimage::device(dir.file("disk.img"), 0)};
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 64, inode_sectors),
                    mfsimage::zone(mfsimage::zone_media, 64 + inode_sectors, 20000)};
    recipe.objects = {mfsimage::pattern_object(1001, 300000, 1), mfsimage::pattern_object(1002, 2 * MiB + 1, 2),
                      mfsimage::pattern_object(1003, 0, 3)};
    tivo_database db;
    db.programs = {{5001, "Nova", "Stars", "Deep space"}, {5002, "Frontline", "", ""}};
    recipe.database = db;
    return recipe;
}

db_recording show(int32_t fsid, int32_t program, std::vector<int32_t> parts, int32_t date = 20500, int32_t time = 72000)
{
    db_recording r;
    r.fsid = fsid;
    r.program = program;
    r.parts = parts;
    r.date = date;
    r.time = time;
    return r;
}

const char kNova[] = "<Title>:<Nova><EpisodeTitle>:<Stars><Description>:<Deep space>";
const char kFeb16[] = "<Date>:<02/16/2026 20:00><Day>:<Mon>";

std::string line(const std::string &titles, const std::string &date, const std::string &size_and_parts, int fsid)
{
    return titles + date + size_and_parts + "<FSID>:<" + std::to_string(fsid) + ">\n";
}

struct ListCase {
    const char *name;
    std::function<void(tivo_database *db, mfsimage::image_recipe *recipe)> make;
    std::string out;
    std::vector<std::string> err; // each must be on standard error
};

const std::vector<ListCase> &cases()
{
    static const std::vector<ListCase> table = {
        {"index order, complete recordings only",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db_recording recording = show(9004, 5002, {1001});
             recording.state = 3;
             db_recording deleted = show(9005, 5002, {1001});
             deleted.state = 5;
             db_recording odd = show(9006, 5002, {1001});
             odd.state = 7;
             db->recordings = {show(9003, 5001, {1001}), recording, show(9001, 5002, {1002, 1001}), deleted, odd,
                               show(9002, 5001, {1003})};
         },
         line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9003) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<3><TyStream>:</1002/1001>", 9001) +
             line(kNova, kFeb16, "<TotalSize>:<0><TyStream>:</1003>", 9002),
         {}},
        {"the first index that exists",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->index = "NowShowing";
             db->empty_indexes = {"Complete", "NowShowingByClassicX"};
             db->recordings = {show(9001, 5002, {1001})};
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001),
         {}},
        {"a preferred index that is empty wins",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->index = "NowShowing";
             db->empty_indexes = {"NowShowingByClassic"};
             db->recordings = {show(9001, 5002, {1001})};
         },
         "",
         {}},
        {"the oldest index name",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->index = "Complete";
             db->recordings = {show(9001, 5002, {1001})};
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001),
         {}},
        {"a meta-directory lists its directories in order, itself once",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->meta = 2;
             db->meta_holds_itself = true;
             db->recordings = {show(9005, 5002, {1001}), show(9004, 5002, {1001}), show(9003, 5002, {1001}),
                               show(9002, 5002, {1001}), show(9001, 5002, {1001})};
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9005) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9004) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9003) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9002) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001),
         {}},
        {"texts: escaped, left out when empty, nothing trimmed",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->programs.push_back({5003, " Tab\there>there\r\nand\xc3\xa9 <x> ", "", "  "});
             db->programs.push_back({5004, "", "Only an episode", ""});
             db->recordings = {show(9001, 5003, {1001}), show(9002, 5004, {1001})};
         },
         line("<Title>:< Tab here there  and\xc3\xa9 <x  ><Description>:<  >", kFeb16,
              "<TotalSize>:<1><TyStream>:</1001>", 9001) +
             line("<EpisodeTitle>:<Only an episode>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9002),
         {}},
        {"dates: the showing's, else the recording's start, else none",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db_recording start = show(9002, 5002, {1001});
             start.date.reset();
             start.start_date = -1;
             start.start_time = 0;
             db_recording no_showing = show(9003, 5002, {1001});
             no_showing.showing = false;
             no_showing.start_date = 20500;
             no_showing.start_time = 72000;
             db_recording none = show(9004, 5002, {1001});
             none.date.reset();
             db->recordings = {show(9001, 5002, {1001}, 20500, 72000 + 59), start, no_showing, none};
         },
         line("<Title>:<Frontline>", "<Date>:<02/16/2026 20:00><Day>:<Mon>", "<TotalSize>:<1><TyStream>:</1001>",
              9001) +
             line("<Title>:<Frontline>", "<Date>:<12/31/1969 00:00><Day>:<Wed>", "<TotalSize>:<1><TyStream>:</1001>",
                  9002) +
             line("", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9003) +
             line("<Title>:<Frontline>", "", "<TotalSize>:<1><TyStream>:</1001>", 9004),
         {}},
        {"US daylight time from 2007",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->location = mfsimage::db_location{0, -28800, 2};
             db->recordings = {show(9001, 5002, {1001}, 20520, 9 * 3600 + 59 * 60),
                               show(9002, 5002, {1001}, 20520, 10 * 3600),
                               show(9003, 5002, {1001}, 20758, 8 * 3600 + 59 * 60),
                               show(9004, 5002, {1001}, 20758, 9 * 3600), show(9005, 5002, {1001}, 13583, 10 * 3600)};
         },
         line("<Title>:<Frontline>", "<Date>:<03/08/2026 01:59><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
              9001) +
             line("<Title>:<Frontline>", "<Date>:<03/08/2026 03:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9002) +
             line("<Title>:<Frontline>", "<Date>:<11/01/2026 01:59><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9003) +
             line("<Title>:<Frontline>", "<Date>:<11/01/2026 01:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9004) +
             line("<Title>:<Frontline>", "<Date>:<03/11/2007 03:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9005),
         {}},
        {"US daylight time before 2007",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->location = mfsimage::db_location{0, -28800, 2};
             db->recordings = {
                 show(9001, 5002, {1001}, 13219, 10 * 3600), show(9002, 5002, {1001}, 13240, 9 * 3600 + 59 * 60),
                 show(9003, 5002, {1001}, 13240, 10 * 3600), show(9004, 5002, {1001}, 13450, 8 * 3600 + 59 * 60),
                 show(9005, 5002, {1001}, 13450, 9 * 3600)};
         },
         line("<Title>:<Frontline>", "<Date>:<03/12/2006 02:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
              9001) +
             line("<Title>:<Frontline>", "<Date>:<04/02/2006 01:59><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9002) +
             line("<Title>:<Frontline>", "<Date>:<04/02/2006 03:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9003) +
             line("<Title>:<Frontline>", "<Date>:<10/29/2006 01:59><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9004) +
             line("<Title>:<Frontline>", "<Date>:<10/29/2006 01:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9005),
         {}},
        {"an offset without daylight saving, across midnight",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->location = mfsimage::db_location{0, 19800, 0};
             db->recordings = {show(9001, 5002, {1001}), show(9002, 5002, {1001}, 20520, 10 * 3600)};
         },
         line("<Title>:<Frontline>", "<Date>:<02/17/2026 01:30><Day>:<Tue>", "<TotalSize>:<1><TyStream>:</1001>",
              9001) +
             line("<Title>:<Frontline>", "<Date>:<03/08/2026 15:30><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>",
                  9002),
         {}},
        {"a daylight saving value other than 2 keeps standard time",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->location = mfsimage::db_location{0, -28800, 1};
             db->recordings = {show(9001, 5002, {1001}, 20520, 10 * 3600)};
         },
         line("<Title>:<Frontline>", "<Date>:<03/08/2026 02:00><Day>:<Sun>", "<TotalSize>:<1><TyStream>:</1001>", 9001),
         {}},
        {"torn recordings are left out, each named once",
         [](tivo_database *db, mfsimage::image_recipe *) {
             const db_damage kinds[] = {db_damage::cut,
                                        db_damage::total_too_long,
                                        db_damage::total_too_short,
                                        db_damage::subobject_zero,
                                        db_damage::subobject_past_end,
                                        db_damage::attribute_zero,
                                        db_damage::attribute_past_end,
                                        db_damage::no_primary};
             db->recordings.push_back(show(9001, 5002, {1001}));
             int32_t fsid = 9100;
             for (db_damage kind : kinds) {
                 db->recordings.push_back(show(fsid++, 5002, {1001}));
                 db->recordings.back().damage = kind;
             }
             db->recordings.push_back(show(9002, 5001, {1001}));
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001) +
             line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9002),
         {"fsid=9100 cannot", "fsid=9101 cannot", "fsid=9102 cannot", "fsid=9103 cannot", "fsid=9104 cannot",
          "fsid=9105 cannot", "fsid=9106 cannot", "fsid=9107 cannot"}},
        {"missing objects leave out what they would give",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->extra_index_entries = {{77777, mfsimage::dir_database, "zzz-no-object"}};
             db->recordings = {show(9001, 6666, {1001, 4444}), show(9002, 5002, {1001})};
         },
         line("", kFeb16, "<TotalSize>:<1><TyStream>:</1001/4444>", 9001) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9002),
         {"fsid=77777", "fsid=6666", "fsid=4444"}},
        {"an index entry shorter than 8 bytes ends the directory",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->index_damage = mfsimage::dir_damage::short_entry;
             db->recordings = {show(9001, 5002, {1001}), show(9002, 5002, {1001}), show(9003, 5002, {1001})};
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001),
         {}},
        {"an index entry past the used length ends the directory",
         [](tivo_database *db, mfsimage::image_recipe *) {
             db->index_damage = mfsimage::dir_damage::used_cuts;
             db->recordings = {show(9001, 5002, {1001}), show(9002, 5002, {1001}), show(9003, 5002, {1001})};
         },
         line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001) +
             line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9002),
         {}},
        {"a byte-swapped disk lists alike",
         [](tivo_database *db, mfsimage::image_recipe *recipe) {
             recipe->partitions = {mfsimage::partition("MFS", 64, 30720)};
             recipe->swap16 = true;
             db->location = mfsimage::db_location{0, -18000, 2};
             db->recordings = {show(9001, 5001, {1002})};
         },
         line(kNova, "<Date>:<02/16/2026 15:00><Day>:<Mon>", "<TotalSize>:<3><TyStream>:</1002>", 9001),
         {}},
    };
    return table;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
    }

    void build(const mfsimage::image_recipe &recipe)
    {
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
    }

    RunResult list(const std::string &cwd)
    {
        return run_program(quillond_command({"--list"}), cwd, {{"MFS_DEVICE", dir_.file("disk.img")}}, {"MFS_DEVLIST"},
                           300);
    }

    TempDir dir_;
    TempDir work_;
};

TEST_F(ListingTest, EachRuleOfTheListing)
{
    for (const ListCase &c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        mfsimage::image_recipe recipe = base_image(dir);
        c.make(&*recipe.database, &recipe);
        if (recipe.swap16 && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
            continue; // a big-endian reader refuses a swapped disk
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
        Environment env = {{"MFS_DEVICE", dir.file("disk.img")}};
        if (!recipe.partitions.empty())
            env = {{"MFS_DEVLIST", dir.file("disk.img")}};
        RunResult r = run_program(quillond_command({"--list"}), work_.path(), env, {"MFS_DEVLIST", "MFS_DEVICE"}, 300);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        for (const std::string &text : c.err) {
            EXPECT_NE(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
            EXPECT_EQ(r.err.find(text), r.err.rfind(text)) << text << " twice in:\n" << r.err;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err.find("fsid="), std::string::npos) << r.err;
        }
    }
}

TEST_F(ListingTest, ListFailsWithoutAnIndexOrADisk)
{
    mfsimage::image_recipe recipe = base_image(dir_);
    recipe.database.reset();
    build(recipe);
    RunResult r = list(work_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("No recordings index in MFS"), std::string::npos) << r.err;

    r = run_program(quillond_command({"--list"}), work_.path(), {{"MFS_DEVICE", dir_.file("no-such-disk")}},
                    {"MFS_DEVLIST"}, 300);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Not a TiVo super block!"), std::string::npos) << r.err;
}

// A list that cannot be written out (a full disk, here /dev/full) is a failure,
// whether it ends inside the output buffer or goes beyond it.
TEST_F(ListingTest, ListFailsWhenItsOutputCannotBeWritten)
{
    const struct {
        const char *name;
        int recordings;
    } cases[] = {{"one line", 1}, {"more lines than one write holds", 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        mfsimage::image_recipe recipe = base_image(dir);
        for (int i = 0; i < c.recordings; ++i)
            recipe.database->recordings.push_back(show(9001 + i, 5001, {1001}));
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
        for (const std::string &word : quillond_command({"--list"}))
            command.push_back(word);
        RunResult r = run_program(command, work_.path(), {{"MFS_DEVICE", dir.file("disk.img")}}, {"MFS_DEVLIST"}, 300);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("quillond: cannot write the list: "), std::string::npos) << r.err;
    }
}

TEST_F(ListingTest, FifteenHundredRecordings)
{
    constexpr int kCount = 1500;
    mfsimage::image_recipe recipe = base_image(dir_, 16384);
    tivo_database &db = *recipe.database;
    db.location = mfsimage::db_location{0, -18000, 2};
    std::string expected;
    for (int i = 0; i < kCount; ++i) {
        const int32_t program = 100000 + i, stream = 200000 + i, fsid = 300000 + i;
        const std::string title = "Show " + std::to_string(i);
        db.programs.push_back({program, title, "Episode " + std::to_string(i), ""});
        recipe.objects.push_back(mfsimage::pattern_object(stream, 1000 + i, uint64_t(i)));
        db.recordings.push_back(show(fsid, program, {stream}, 20500 + i % 7, 3600 * (i % 24)));
        if (i == 0 || i == kCount - 1)
            expected += "<Title>:<" + title + ">";
    }
    build(recipe);
    RunResult r = list(work_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    size_t lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    EXPECT_EQ(lines, size_t(kCount));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "<Title>:<Show 0><EpisodeTitle>:<Episode 0><Date>:<02/15/2026 19:00><Day>:<Sun><TotalSize>:<1>"
              "<TyStream>:</200000><FSID>:<300000>\n");
    EXPECT_NE(r.out.find("<Title>:<Show 1499><EpisodeTitle>:<Episode 1499>"), std::string::npos);
    EXPECT_EQ(r.out.find("<FSID>:<301499>\n"), r.out.size() - std::string("<FSID>:<301499>\n").size());
}

TEST_F(ListingTest, ShowingWithoutAScriptListsTheDatabaseAndAScriptStillWins)
{
    mfsimage::image_recipe recipe = base_image(dir_);
    recipe.database->recordings = {show(9001, 5001, {1001}), show(9100, 5001, {1001}), show(9002, 5002, {1002})};
    recipe.database->recordings[1].damage = db_damage::cut;
    build(recipe);
    const std::string listing = line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001) +
                                line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<3><TyStream>:</1002>", 9002);
    EXPECT_EQ(list(work_.path()).out, listing);

    Quillond server;
    ASSERT_TRUE(server.start(work_.path(), dir_.file("disk.img"))) << server.out() << server.err();
    bool ok = false;
    EXPECT_EQ(request("SHOWING", &ok), listing);
    EXPECT_TRUE(ok);
    // The torn recording is named, and the next request is served as ever.
    EXPECT_NE(server.err().find("Recording fsid=9100 cannot be parsed"), std::string::npos) << server.err();
    std::string stream(300000, '\0');
    mfsimage::pattern_fill(1, 0, &stream[0], stream.size());
    EXPECT_EQ(fnv1a(request("TYSTREAM 1001")), fnv1a(stream));
    // The database changes under a running server: the next list says so.
    recipe.database->recordings.push_back(show(9003, 5002, {1001}));
    recipe.database->recordings[1].damage = db_damage::none;
    build(recipe);
    const std::string grown = line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001) +
                              line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9100) +
                              line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<3><TyStream>:</1002>", 9002) +
                              line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9003);
    EXPECT_EQ(request("SHOWING"), grown);

    // A script, even one that lists nothing, wins.
    ASSERT_TRUE(writeFile(work_.file("NowShowing.tcl"), "#!/bin/sh\necho '<Title>:<From the script>'\n", 0755));
    EXPECT_EQ(request("SHOWING"), "<Title>:<From the script>\n");
    ASSERT_TRUE(writeFile(work_.file("NowShowing.tcl"), "#!/bin/sh\nexit 0\n", 0644));
    EXPECT_EQ(request("SHOWING"), "");
    unlink(work_.file("NowShowing.tcl").c_str());
    EXPECT_EQ(request("SHOWING"), grown);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// As on a TiVo: the box's script under our tivosh stand-in lists through the real
// ./quillond --list beside it, with the disk quillond was started on.
TEST_F(ListingTest, TheBoxScriptListsTheDatabaseThroughQuillondList)
{
    mfsimage::image_recipe recipe = base_image(dir_);
    recipe.database->recordings = {show(9001, 5001, {1001}), show(9002, 5002, {1002})};
    build(recipe);
    ASSERT_TRUE(install_box_script(work_.file("NowShowing.tcl")));
    std::string wrapper = "#!/bin/sh\nexec";
    for (const std::string &word : quillond_command({}))
        wrapper += " '" + word + "'";
    ASSERT_TRUE(writeFile(work_.file("quillond"), wrapper + " \"$@\"\n", 0755));
    Quillond server;
    ASSERT_TRUE(server.start(work_.path(), dir_.file("disk.img"))) << server.out() << server.err();
    EXPECT_EQ(request("SHOWING"), line(kNova, kFeb16, "<TotalSize>:<1><TyStream>:</1001>", 9001) +
                                      line("<Title>:<Frontline>", kFeb16, "<TotalSize>:<3><TyStream>:</1002>", 9002));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ListingTest, ShowingWithoutAnIndexIsEmptyAndServingGoesOn)
{
    mfsimage::image_recipe recipe = base_image(dir_);
    recipe.database.reset();
    build(recipe);
    Quillond server;
    ASSERT_TRUE(server.start(work_.path(), dir_.file("disk.img"))) << server.out() << server.err();
    bool ok = false;
    EXPECT_EQ(request("SHOWING", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_NE(server.err().find("No recordings index in MFS"), std::string::npos) << server.err();
    EXPECT_EQ(request("TYSTREAM 1003", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

} // namespace
