// The real quillond process serving requests over TCP on 127.0.0.1, reading MFS
// from an image made by our builder, with NowShowing.tcl (ours or a stand-in)
// in its working directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mfsimage.h"
#include "server_test_support.h"

using namespace servertest;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Each row drives both sides of a test: the builder recipe for the image and the bytes a client
// must receive. A new object needs only a new row.
struct ObjectPlan {
    int32_t fsid;
    uint64_t data_bytes;     // pattern bytes written
    // Kept apart from data_bytes because the two can differ: 1239 has 1000 bytes written, but its
    // units are refused, so a client gets 0.
    uint64_t expected_bytes; // what a TYSTREAM of it returns
    uint32_t units;
    bool in_inode;
    uint32_t run_limit;
    // Any value from 0 up replaces the size stored for the object. The type is wider than the
    // 32-bit size, so -1 can't clash with a real one. 1238 claims 10000 bytes here while only 2048
    // are written.
    int64_t size_field; // -1: the builder's default
};

// 1234 spreads over many runs; 1235 lives in its inode; 1236 counts 128 KiB
// units; 1237 is empty; 1238 claims more than its runs hold; 1239 has units the
// reader does not know; 5000 is big enough to outlast the socket buffers.
const ObjectPlan kObjects[] = {
    {1234, 300000, 300000, mfsimage::units_bytes, false, 100, -1},
    {1235, 100, 100, mfsimage::units_bytes, true, 0, -1},
    {1236, 3 * 131072, 3 * 131072, mfsimage::units_chunks, false, 0, -1},
    {1237, 0, 0, mfsimage::units_bytes, false, 0, -1},
    {1238, 2048, 2048, mfsimage::units_bytes, false, 0, 10000},
    {1239, 1000, 0, 7, false, 0, -1},
    {5000, 24 * MiB, 24 * MiB, mfsimage::units_bytes, false, 0, -1},
};

// What the listing script must print for the two recordings built in SetUpTestSuite, in recipe
// order. TyStream is made from the parts list, so parts 1234 and 1236 become "/1234/1236", which
// is also a form the TYSTREAM request accepts.
const char kListing[] = "<Title>:<Morning News><EpisodeTitle>:<Weather 100%><Description>:<Rain, then sun>"
                        "<Date>:<12/01><Day>:<Mon><TotalSize>:<1><TyStream>:</1234/1236><FSID>:<1234>\n"
                        "<Title>:<Short Film><TotalSize>:<1><TyStream>:</1235><FSID>:<1235>\n";

class ServingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        image_dir_ = new TempDir();
        image_ = image_dir_->file("mfs.img");
        mfsimage::image_recipe recipe;
        recipe.devices = {mfsimage::device(image_, 0)};
        recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 64, 256),
                        mfsimage::zone(mfsimage::zone_media, 1024, 60 * 1024)};
        // Each object gets its own seed, from 1 for fsid 1234 up to 7 for fsid 5000, so bytes from
        // the wrong object or in the wrong order don't match.
        uint64_t seed = 1;
        for (const ObjectPlan &plan : kObjects) {
            mfsimage::object_recipe o;
            o.fsid = plan.fsid;
            o.units = plan.units;
            o.in_inode = plan.in_inode;
            o.run_limit = plan.run_limit;
            if (plan.size_field >= 0)
                o.size = static_cast<uint32_t>(plan.size_field);
            if (plan.data_bytes > 0) {
                o.data.kind = mfsimage::data_source::pattern;
                o.data.length = plan.data_bytes;
                o.data.seed = seed;
            }
            // The same seed from offset 0 recreates what the builder was told to write. The length
            // is expected_bytes, so 1238 is expected to yield 2048 bytes and not the 10000 it
            // claims.
            std::string bytes(plan.expected_bytes, '\0');
            mfsimage::pattern_fill(seed, 0, &bytes[0], bytes.size());
            (*expected_)[plan.fsid] = bytes;
            recipe.objects.push_back(o);
            ++seed;
        }
        mfsimage::recording_recipe news;
        news.fsid = "1234";
        news.title = "Morning News";
        news.episode_title = "Weather 100%";
        news.description = "Rain, then sun";
        news.date = "12/01";
        news.day = "Mon";
        news.total_size = "1";
        news.parts = {1234, 1236};
        mfsimage::recording_recipe film;
        film.fsid = "1235";
        film.title = "Short Film";
        film.episode_title = "";
        film.description = "";
        film.date = "";
        film.day = "";
        film.total_size = "1";
        film.parts = {1235};
        recipe.recordings = {news, film};
        recipe.catalog_path = image_dir_->file("NowShowing.catalog");
        std::string error;
        // The outcome is only stored here. SetUp asserts on it, so a failed build is reported with
        // its message by each test that depends on the image.
        build_ok_ = mfsimage::build(recipe, nullptr, &error) == 0;
        build_error_ = error;
    }

    static void TearDownTestSuite()
    {
        delete image_dir_;
        image_dir_ = nullptr;
    }

    // A fatal failure here makes googletest skip the test body, so no test runs without an image
    // or a network of its own.
    void SetUp() override
    {
        ASSERT_TRUE(build_ok_) << build_error_;
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
    }

    // Starts quillond with our listing script and the image's catalog.
    void start_with_our_script(bool merged = false)
    {
        // The script needs its execute bit, the catalog doesn't. Both are copies in this test's
        // directory, so the recording removed by the DELETE test is still listed in the others.
        ASSERT_TRUE(copy_file(nowshowing_script_path(), work_.file("NowShowing.tcl"), 0755));
        ASSERT_TRUE(copy_file(image_dir_->file("NowShowing.catalog"), work_.file("NowShowing.catalog"), 0644));
        start(merged);
    }

    // Starts quillond with a stand-in script (none when body is empty).
    void start_with_script(const std::string &body, mode_t mode = 0755)
    {
        if (!body.empty()) {
            ASSERT_TRUE(writeFile(work_.file("NowShowing.tcl"), body, mode));
        }
        start(false);
    }

    // With merged set, standard output and standard error go to one log, which lets a test check
    // the order of lines across the two.
    void start(bool merged)
    {
        ASSERT_TRUE(server_.start(work_.path(), image_, merged)) << server_.out() << server_.err();
    }

    // Joins the objects' bytes in the order given; an empty list gives an empty string. at()
    // throws for an fsid that has no row in kObjects.
    static std::string expected(std::initializer_list<int32_t> fsids)
    {
        std::string all;
        for (int32_t fsid : fsids)
            all += expected_->at(fsid);
        return all;
    }

    // Runs one request and expects exactly the given reply.
    void expect_reply(const std::string &text, const std::string &reply)
    {
        // Size and hash are compared instead of the strings, so a mismatch doesn't print hundreds
        // of thousands of bytes. The request must also end cleanly, which ok reports.
        bool ok = false;
        std::string got = request(text, &ok);
        EXPECT_TRUE(ok) << "request " << text;
        EXPECT_EQ(got.size(), reply.size()) << "request " << text;
        EXPECT_EQ(fnv1a(got), fnv1a(reply)) << "request " << text;
    }

    // Runs one stream request that stops at a token the server cannot serve. The
    // connection must end in a reset, not in order: an orderly end would pass
    // for the whole stream. The reset may throw away bytes still in flight, so
    // what came need only be a prefix of what was served before the token.
    void expect_reset(const std::string &text, const std::string &served)
    {
        int error = 0;
        const std::string got = request(text, nullptr, &error);
        EXPECT_EQ(error, ECONNRESET) << text << ": " << (error != 0 ? strerror(error) : "an orderly end");
        EXPECT_LE(got.size(), served.size()) << text;
        EXPECT_EQ(fnv1a(got), fnv1a(served.substr(0, got.size()))) << text << ": " << got.size() << " bytes";
    }

    static TempDir *image_dir_;
    static std::string image_;
    static bool build_ok_;
    static std::string build_error_;
    static std::map<int32_t, std::string> *expected_;

    // Declared before server_, so it is destroyed after it: the server goes away while its working
    // directory still exists.
    TempDir work_;
    Quillond server_;
};

TempDir *ServingTest::image_dir_ = nullptr;
std::string ServingTest::image_;
bool ServingTest::build_ok_ = false;
std::string ServingTest::build_error_;
// Created during static initialization because SetUpTestSuite writes through the pointer without
// allocating the map.
std::map<int32_t, std::string> *ServingTest::expected_ = new std::map<int32_t, std::string>();

TEST_F(ServingTest, TystreamSendsTheObjectsBytesInRequestOrder)
{
    start_with_script("");
    struct Case {
        const char *request;
        std::initializer_list<int32_t> objects;
    };
    // Slashes and commas both separate ids, and runs of them count as one. One character after the
    // word TYSTREAM is passed over whatever it is, hence "TYSTREAMX1235". The second case must
    // return 300000 + 100 + 393216 = 693316 bytes in a row.
    const Case cases[] = {
        {"TYSTREAM 1234", {1234}},
        {"TYSTREAM 1234/1235,1236", {1234, 1235, 1236}},
        {"TYSTREAM 1236,1234", {1236, 1234}},
        {"TYSTREAM 1234//,1235", {1234, 1235}},
        {"TYSTREAM ,/1235/", {1235}},
        {"TYSTREAMX1235", {1235}},
        {"TYSTREAM 1235\r\n", {1235}},
        {"TYSTREAM 1237/1235", {1237, 1235}},
        {"TYSTREAM 1238/1235", {1238, 1235}}, // runs end early: a shorter object, then on
        {"TYSTREAM", {}},
        {"TYSTREAM ", {}},
        {"TYSTREAM abc", {}}, // no digits: fsid 0, an empty object
    };
    for (const Case &c : cases)
        expect_reply(c.request, expected(c.objects));
    // The server logs each id as it takes it from the request, so the two lines must follow each
    // other in request order.
    EXPECT_NE(server_.out().find("-> '1234'\n-> '1235'\n"), std::string::npos);
    EXPECT_NE(server_.out().find("-> 'abc'\n"), std::string::npos);
}

TEST_F(ServingTest, ExportPrintsItsProgressOnStandardError)
{
    start_with_script("");
    struct Case {
        const char *request;
        const char *progress;
    };
    // The percentages fit one report per 128 KiB, rounded down: for 300000 bytes, 131072 gives
    // 43%, 262144 gives 87%, and the remainder 100%. The empty object prints no percentage at all.
    const Case cases[] = {
        {"TYSTREAM 1234", "exporting fsid 1234 of size 300000 to stdout\n43%\r87%\r100%\r"},
        {"TYSTREAM 1235", "exporting fsid 1235 of size 100 to stdout\n100%\r"},
        {"TYSTREAM 1237", "exporting fsid 1237 of size 0 to stdout\n"},
        {"TYSTREAM 1236", "exporting fsid 1236 of size 393216 to stdout\n33%\r66%\r100%\r"},
    };
    for (const Case &c : cases) {
        // The error log grows over the whole life of the server, so only what this request added
        // is compared.
        size_t before = server_.err().size();
        bool ok = false;
        request(c.request, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(server_.err().substr(before), c.progress) << c.request;
    }
}

TEST_F(ServingTest, AnFsidThatCannotBeServedResetsOnlyItsConnection)
{
    start_with_script("");
    struct Case {
        const char *request;
        std::initializer_list<int32_t> sent;
        const char *message;
    };
    const Case cases[] = {
        {"TYSTREAM 1234/4242/1235", {1234}, "ERROR: Didn't find fsid=4242!\n"},
        {"TYSTREAM 1235,1239,1234", {1235}, "ERROR: fsid=1239 Unknown units 7\n"},
        {"TYSTREAM 4242/1235", {}, "ERROR: Didn't find fsid=4242!\n"},
        {"TYSTREAM 1239", {}, "ERROR: fsid=1239 Unknown units 7\n"},
        // More than the socket buffers hold is still on its way when the token fails.
        {"TYSTREAM 5000/4242", {5000}, "ERROR: Didn't find fsid=4242!\n"},
    };
    for (const Case &c : cases) {
        size_t before = server_.err().size();
        expect_reset(c.request, expected(c.sent));
        EXPECT_NE(server_.err().find(c.message, before), std::string::npos) << server_.err();
        expect_reply("TYSTREAM 1236", expected({1236}));
    }
}

std::string resume_marker(uint64_t offset)
{
    std::string digits = std::to_string(offset);
    return "TYRESUME " + std::string(20 - digits.size(), '0') + digits + "\n";
}

// The tail of a stream from offset on; nothing at or past its end.
std::string tail(const std::string &stream, uint64_t offset)
{
    return offset < stream.size() ? stream.substr(static_cast<size_t>(offset)) : std::string();
}

TEST_F(ServingTest, TyresumeSendsTheTystreamReplyFromTheOffset)
{
    start_with_script("");
    const uint64_t chunk = 131072;
    struct Case {
        const char *list;
        std::initializer_list<int32_t> objects;
        std::vector<uint64_t> offsets;
    };
    // 1236: 3 chunks; 1234: 300000 bytes; 1235: 100 bytes in its inode; 1238:
    // 2048 bytes, though its size says more; 1237 and fsid 0: empty.
    const Case cases[] = {
        {"1236/1234,1235/1238/1236",
         {1236, 1234, 1235, 1238, 1236},
         {0,                      // the whole stream
          1 * chunk,              // inside the first object
          3 * chunk,              // on the boundary between the first and the second
          4 * chunk, 5 * chunk,   // inside the second, its last block a short one
          6 * chunk, 8 * chunk,   // inside the last, past two small ones: not on a sector
          9 * chunk,              // past the end (1088580 bytes)
          9999999999999868928u}}, // the largest offset the request can name
        {"1236/1236", {1236, 1236}, {3 * chunk, 6 * chunk, 7 * chunk}}, // boundary, at the end, past
        {"1238,1236", {1238, 1236}, {chunk}},                           // its runs, not its size, count
        {"1237/0/1235/1236", {1237, 1235, 1236}, {chunk, 2 * chunk}},   // fsid 0 is empty too
    };
    for (const Case &c : cases) {
        bool ok = false;
        const std::string whole = request(std::string("TYSTREAM ") + c.list, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(fnv1a(whole), fnv1a(expected(c.objects))) << c.list;
        for (uint64_t offset : c.offsets) {
            const std::string text = "TYRESUME " + std::to_string(offset) + " " + c.list;
            expect_reply(text, resume_marker(offset) + tail(whole, offset));
        }
    }
    // Leading zeros are digits like any other.
    expect_reply("TYRESUME 0000000000000131072 1234", resume_marker(chunk) + tail(expected({1234}), chunk));
}

TEST_F(ServingTest, TyresumePrintsTheTokensAndTheProgressOfWhatItSends)
{
    start_with_script("");
    struct Case {
        const char *request;
        const char *tokens;
        const char *progress;
    };
    const Case cases[] = {
        {"TYRESUME 131072 1234", "-> '1234'\n", "exporting fsid 1234 of size 300000 to stdout\n87%\r100%\r"},
        {"TYRESUME 393216 1236/1234", "-> '1236'\n-> '1234'\n",
         "exporting fsid 1234 of size 300000 to stdout\n43%\r87%\r100%\r"},
        {"TYRESUME 262144 1235/1236", "-> '1235'\n-> '1236'\n",
         "exporting fsid 1236 of size 393216 to stdout\n66%\r100%\r"},
        {"TYRESUME 131072 1235", "-> '1235'\n", ""},
    };
    for (const Case &c : cases) {
        const size_t out_before = server_.out().size();
        const size_t err_before = server_.err().size();
        bool ok = false;
        request(c.request, &ok);
        EXPECT_TRUE(ok);
        EXPECT_NE(server_.out().find(c.tokens, out_before), std::string::npos) << c.request;
        EXPECT_EQ(server_.err().substr(err_before), c.progress) << c.request;
    }
}

TEST_F(ServingTest, ATyresumeTokenThatCannotBeServedResetsOnlyItsConnection)
{
    start_with_script("");
    const uint64_t chunk = 131072;
    struct Case {
        std::string request;
        std::string reply;
        const char *message;
    };
    const Case cases[] = {
        {"TYRESUME 131072 1236/4242/1235", resume_marker(chunk) + tail(expected({1236}), chunk),
         "ERROR: Didn't find fsid=4242!\n"},
        // Objects before the offset are still looked up.
        {"TYRESUME 524288 1236/4242/1235", resume_marker(4 * chunk), "ERROR: Didn't find fsid=4242!\n"},
        // A client's question whether the stream ends where the served part ends.
        {"TYRESUME 393216 1236/4242/1235", resume_marker(3 * chunk), "ERROR: Didn't find fsid=4242!\n"},
        {"TYRESUME 0 1235,1239,1234", resume_marker(0) + expected({1235}), "ERROR: fsid=1239 Unknown units 7\n"},
        {"TYRESUME 131072 1239,1234", resume_marker(chunk), "ERROR: fsid=1239 Unknown units 7\n"},
    };
    for (const Case &c : cases) {
        const size_t before = server_.err().size();
        expect_reset(c.request, c.reply);
        EXPECT_NE(server_.err().find(c.message, before), std::string::npos) << server_.err();
        expect_reply("TYRESUME 0 1236", resume_marker(0) + expected({1236}));
    }
}

TEST_F(ServingTest, AMalformedTyresumeIsABogusCommand)
{
    start_with_script("");
    const char *const requests[] = {
        "TYRESUME",
        "TYRESUME ",
        "TYRESUME 0",
        "TYRESUME 0 ",
        "TYRESUME 0 /,/",
        "TYRESUME  0 1235",
        "TYRESUME\t0 1235",
        "TYRESUMEX0 1235",
        "TYRESUME 0\t1235",
        "TYRESUME 0/1235",
        "TYRESUME +131072 1235",
        "TYRESUME -0 1235",
        "TYRESUME 0x20000 1235",
        "TYRESUME 1 1235",
        "TYRESUME 131073 1235",
        "TYRESUME 65536 1235",
        "TYRESUME 00000000000000000000 1235", // 20 digits
        "TYRESUME 18446744073709551616 1235", // 2^64: would wrap to 0
        "TYRESUME 1235",
        "tyresume 0 1235",
        "TYRESUM 0 1235",
    };
    for (const char *text : requests) {
        expect_reply(text, "");
        EXPECT_NE(server_.out().find(std::string("Bogus command... '") + text + "'\n"), std::string::npos) << text;
    }
    EXPECT_EQ(server_.out().find("-> '1235'"), std::string::npos);
    expect_reply("TYRESUME 0 1235", resume_marker(0) + expected({1235}));
}

TEST_F(ServingTest, ShowingRelaysTheScriptOutputUnchanged)
{
    // The fixed text takes 11 bytes, 9 for "<Title>:<" and 2 for the closing bracket and newline,
    // so the line is 300 bytes long.
    std::string line300 = "<Title>:<" + std::string(300 - 11, 'x') + ">\n";
    // Holds what a relay could damage: format specifiers, a literal backslash, a tab, UTF-8 bytes,
    // blank lines and a last line without a newline.
    std::string listing = "<Title>:<100% \\n %s \t caf\xc3\xa9>\n" + line300 + "\n\n<FSID>:<9> no line end";
    // The quoted delimiter stops the shell from expanding the text. The closing delimiter needs a
    // line of its own, so cat prints one more newline than listing has, and the expected replies
    // add it.
    start_with_script("#!/bin/sh\ncat <<'END_OF_LISTING'\n" + listing + "\nEND_OF_LISTING\n");
    expect_reply("SHOWING", listing + "\n");
    // The request is matched by its first letters, so trailing text does no harm, but the match is
    // case-sensitive.
    expect_reply("SHOWINGS and more", listing + "\n");
    expect_reply("showing", "");
}

TEST_F(ServingTest, ShowingListsTheCatalogWithOurScript)
{
    start_with_our_script();
    expect_reply("SHOWING", kListing);
}

TEST_F(ServingTest, DeleteWithOurScriptRemovesTheRecording)
{
    start_with_our_script();
    expect_reply("DELETE 1234", "Done.");
    expect_reply("SHOWING", "<Title>:<Short Film><TotalSize>:<1><TyStream>:</1235><FSID>:<1235>\n");
    // The script refuses an unknown id, and says so only on its standard error.
    expect_reply("DELETE 1234", "<ERROR>:<Error: The recording was not deleted.>\r\n");
    EXPECT_NE(server_.err().find("NowShowing.tcl: no recording with FSID 1234"), std::string::npos);
}

TEST_F(ServingTest, TheBoxScriptListsThroughTheServerAndDeletesFromTheDatabase)
{
    // The box's script under our tivosh stand-in, over its state file; the listing
    // comes from a stand-in ./quillond --list.
    ASSERT_TRUE(install_box_script(work_.file("NowShowing.tcl")));
    ASSERT_TRUE(writeFile(work_.file("quillond"),
                          "#!/bin/sh\necho \"$*\" > list.args\ncat <<'END'\n" + std::string(kListing) + "END\n", 0755));
    ASSERT_TRUE(
        writeFile(work_.file("tivosh.state"), "object 1234 4\nobject 1235 3\ncommit-fails 1 errTmBackgroundHoldoff\n"));
    start(false);
    expect_reply("SHOWING", kListing);
    EXPECT_EQ(readFile(work_.file("list.args")), "--list\n");
    struct Case {
        const char *request;
        std::string reply;
    };
    const Case cases[] = {
        {"DELETE 1234", "Done."}, // after one lock conflict
        {"DELETE 1234", "<ERROR>:<Error: No such recording.>\r\n"},
        {"DELETE 1235", "<ERROR>:<Error: The recording is still being made.>\r\n"},
        {"DELETE 12;34", "<ERROR>:<Error: The FSID must be 1 to 10 digits.>\r\n"},
        {"DELETE", "<ERROR>:<Error: The FSID must be 1 to 10 digits.>\r\n"},
    };
    for (const Case &c : cases)
        expect_reply(c.request, c.reply);
    EXPECT_NE(readFile(work_.file("tivosh.state")).find("object 1234 5\nobject 1235 3\n"), std::string::npos);
}

TEST_F(ServingTest, AMissingOrUnusableScriptGivesAnEmptyListAndNoDelete)
{
    const std::string refused = "<ERROR>:<Error: The recording was not deleted.>\r\n";
    struct Case {
        const char *body;
        mode_t mode;
        std::string delete_reply;
    };
    const Case cases[] = {
        {"", 0, "<ERROR>:<Error: Deleting needs ./NowShowing.tcl beside quillond.>\r\n"}, // missing
        {"#!/bin/sh\necho listing\n", 0644, refused},                                     // not executable
        {"#!/nonexistent/interpreter\necho x\n", 0755, refused},                          // cannot start
    };
    for (const Case &c : cases) {
        TempDir dir;
        if (*c.body != '\0') {
            ASSERT_TRUE(writeFile(dir.file("NowShowing.tcl"), c.body, c.mode));
        }
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
        Quillond server;
        ASSERT_TRUE(server.start(dir.path(), image_)) << server.out() << server.err();
        expect_reply("SHOWING", "");
        const size_t before = server.err().size();
        expect_reply("DELETE 1", c.delete_reply);
        // Without a script the delete starts nothing, so nothing fails to run.
        if (*c.body == '\0') {
            EXPECT_EQ(server.err().substr(before), "");
        }
        expect_reply("TYSTREAM 1235", expected({1235}));
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

TEST_F(ServingTest, DeleteAnswersWhatTheScriptDid)
{
    const std::string refused = "<ERROR>:<Error: The recording was not deleted.>\r\n";
    const std::string long_text(300, 'x');
    struct Case {
        const char *what;
        std::string body; // after the line that records the arguments
        std::string reply;
    };
    const Case cases[] = {
        {"status 0, silent", "exit 0\n", "Done."},
        {"status 0, whatever it says", "echo 'Deleted 1.'\nexit 0\n", "Done."},
        {"status 0 beats an error line", "printf '<ERROR>:<Error: odd.>\\r\\n'\nexit 0\n", "Done."},
        {"its error line", "printf '<ERROR>:<Error: The recording is still being made.>\\r\\n'\nexit 1\n",
         "<ERROR>:<Error: The recording is still being made.>\r\n"},
        {"an error line ended by LF alone gets CR LF", "echo '<ERROR>:<Error: No such recording.>'\nexit 1\n",
         "<ERROR>:<Error: No such recording.>\r\n"},
        {"only the first line", "printf '<ERROR>:<Error: one.>\\r\\n<ERROR>:<Error: two.>\\r\\n'\nexit 2\n",
         "<ERROR>:<Error: one.>\r\n"},
        {"an error line with no end", "printf '<ERROR>:<Error: cut'\nexit 1\n", "<ERROR>:<Error: cut\r\n"},
        {"a long error line is cut at the piece", "printf '<ERROR>:<Error: " + long_text + ">\\r\\n'\nexit 1\n",
         ("<ERROR>:<Error: " + long_text).substr(0, 254) + "\r\n"},
        {"a NUL ends the line", "printf '<ERROR>:<Error: a\\000b>\\r\\n'\nexit 1\n", "<ERROR>:<Error: a\r\n"},
        {"failing and silent", "exit 1\n", refused},
        {"failing with other words", "echo 'Deleted 1.'\nexit 3\n", refused},
        {"an error line that is not the first", "echo hello\necho '<ERROR>:<Error: late.>'\nexit 1\n", refused},
        {"an error line on standard error", "echo '<ERROR>:<Error: hidden.>' >&2\nexit 1\n", refused},
        {"almost an error line", "echo '<ERROR>:Error: no bracket.'\nexit 1\n", refused},
        {"killed", "echo '<ERROR>:<Error: dying.>'\nkill -9 $$\n", "<ERROR>:<Error: dying.>\r\n"},
        {"killed and silent", "kill -9 $$\n", refused},
        {"status 0 after much output", "i=0\nwhile [ $i -lt 5000 ]; do echo 'a line of output'; i=$((i+1)); done\n",
         "Done."},
    };
    start_with_script("#!/bin/sh\nexec sh ./case.sh \"$@\"\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(work_.file("args.bin").c_str());
        ASSERT_TRUE(writeFile(work_.file("case.sh"),
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.bin\n" + c.body, 0644));
        expect_reply("DELETE 4321 more", c.reply);
        EXPECT_EQ(readFile(work_.file("args.bin")), std::string("DELETE\0"
                                                                "4321\0more\0",
                                                                17));
    }
}

TEST_F(ServingTest, ShowingReadsTheScriptToItsEndWhenTheClientHasGone)
{
    // 4 MB of listing cannot sit in the pipe: were the server to stop reading, the
    // script would never finish and the next request would never be served.
    start_with_script(
        "#!/bin/sh\n"
        "i=0\n"
        "while [ $i -lt 40000 ]; do\n"
        "  echo '<Title>:<a listing line that is long enough to fill the pipe quickly, a hundred bytes>'\n"
        "  i=$((i+1))\n"
        "done\n"
        "touch finished\n");
    int s = connect_server();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, "SHOWING", 7, MSG_NOSIGNAL), 7);
    char some[4096];
    // Waiting for the first bytes makes sure the script is running and its output is being relayed
    // before the client leaves.
    ASSERT_GT(recv(s, some, sizeof some, 0), 0);
    close(s);
    expect_reply("TYSTREAM 1235", expected({1235}));
    // The script creates this file as its last step, so it exists only if all 40000 lines were
    // taken from the pipe.
    EXPECT_TRUE(fileExists(work_.file("finished")));
    EXPECT_NE(server_.out().find("Attempted to write to a broken socket\n"), std::string::npos);
}

TEST_F(ServingTest, DeletePassesTheWordsAsArgumentsWithoutAShell)
{
    // Writes each argument followed by a NUL byte, so the boundaries between arguments stay
    // visible whatever characters they contain.
    start_with_script("#!/bin/sh\n"
                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.bin\n"
                      "echo 'whatever the script says'\n");
    struct Case {
        std::string request;
        std::vector<std::string> args;
    };
    // "DELETE " takes 7 bytes, so this id fills the request to exactly 1024 bytes and the "ZZZ"
    // sent after it must not reach the script.
    const std::string long_id(1024 - 7, 'a');
    // Words are split at whitespace only and a trailing line end is dropped. Quotes, backticks and
    // pipes have no meaning and arrive as plain characters, so "it's";rm is a single argument.
    const Case cases[] = {
        {"DELETE 5678", {"DELETE", "5678"}},
        {"DELETE\t77\r\n", {"DELETE", "77"}},
        {"DELETE \"it's\";rm -rf x $(touch pwned) `touch pwned2` a|b&c>d",
         {"DELETE", "\"it's\";rm", "-rf", "x", "$(touch", "pwned)", "`touch", "pwned2`", "a|b&c>d"}},
        // Only the first 1024 bytes are the request.
        {"DELETE " + long_id + "ZZZ", {"DELETE", long_id}},
    };
    for (const Case &c : cases) {
        // Removes the previous case's file, so a script that didn't run can't pass on old
        // arguments.
        unlink(work_.file("args.bin").c_str());
        expect_reply(c.request, "Done.");
        std::string want;
        for (const std::string &a : c.args)
            want += a + '\0';
        EXPECT_EQ(readFile(work_.file("args.bin")), want) << c.request;
    }
    // These are the files a shell would have created from the third request: two through touch and
    // "d" through the redirection.
    for (const char *name : {"pwned", "pwned2", "d"})
        EXPECT_FALSE(fileExists(work_.file(name))) << name;
}

TEST_F(ServingTest, WhatTheScriptLeavesRunningDoesNotHoldTheConnection)
{
    // Were the connection inherited, the reply would not end while the sleeper lives.
    start_with_script("#!/bin/sh\n"
                      "sleep 1000 </dev/null >/dev/null 2>&1 &\n"
                      "echo $! > sleeper.pid\n"
                      "echo '<Title>:<x>'\n");
    for (const char *text : {"SHOWING", "DELETE 1"}) {
        bool ok = false;
        std::string reply = request(text, &ok);
        // The sleeper is killed before the checks, so it doesn't outlive the test when one fails.
        pid_t sleeper = static_cast<pid_t>(atoi(readFile(work_.file("sleeper.pid")).c_str()));
        // atoi gives 0 when there is no number to read, and kill with pid 0 would signal the
        // test's own process group.
        if (sleeper > 0)
            kill(sleeper, SIGKILL);
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(reply, std::string(text) == "SHOWING" ? "<Title>:<x>\n" : "Done.");
    }
}

TEST_F(ServingTest, BogusAndEmptyRequestsGetNoReply)
{
    start_with_script("#!/bin/sh\necho '<Title>:<x>'\n");
    struct Case {
        const char *request;
        const char *logged;
    };
    // Rejected text is logged twice, exactly as it came. The last case would come out changed if
    // the request were ever used as a format string.
    const Case cases[] = {
        {"", "SERVER: We got a message! buf = ''\nBogus command... ''\n"},
        {"showing", "SERVER: We got a message! buf = 'showing'\nBogus command... 'showing'\n"},
        {"DELET 1", "SERVER: We got a message! buf = 'DELET 1'\nBogus command... 'DELET 1'\n"},
        {"TYSTREA 1235", "SERVER: We got a message! buf = 'TYSTREA 1235'\nBogus command... 'TYSTREA 1235'\n"},
        {"%s%s%n", "SERVER: We got a message! buf = '%s%s%n'\nBogus command... '%s%s%n'\n"},
    };
    for (const Case &c : cases) {
        expect_reply(c.request, "");
        EXPECT_NE(server_.out().find(c.logged), std::string::npos) << server_.out();
    }
    // Shows that the script does work here, so the empty replies above came from the requests
    // themselves.
    expect_reply("SHOWING", "<Title>:<x>\n");
}

TEST_F(ServingTest, OnlyTheFirstReadIsTheRequest)
{
    start_with_script("#!/bin/sh\necho '<Title>:<x>'\n");
    int s = connect_server();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, "SHOW", 4, MSG_NOSIGNAL), 4);
    // TCP may join two sends into one read. Waiting until the server has logged "SHOW" guarantees
    // that "ING" comes too late to complete the word.
    ASSERT_TRUE(server_.wait_for("buf = 'SHOW'\n"));
    // The result isn't checked because the server may have closed the connection by now;
    // MSG_NOSIGNAL keeps that from killing the test with SIGPIPE.
    send(s, "ING", 3, MSG_NOSIGNAL);
    bool ok = false;
    EXPECT_EQ(read_to_end(s, &ok), "");
    EXPECT_TRUE(ok);
    close(s);
    EXPECT_NE(server_.out().find("Bogus command... 'SHOW'\n"), std::string::npos);
}

TEST_F(ServingTest, AClientThatClosesMidStreamIsDroppedAndTheNextIsServed)
{
    start(true); // one file, so the order of the lines shows
    // A small window keeps the server sending long after we stop reading.
    int s = connect_server(8192);
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, "TYSTREAM 5000/1235", 18, MSG_NOSIGNAL), 18);
    std::string got;
    char buffer[16384];
    // Takes at least 256 KiB of the 24 MiB object, so the stream is well under way and far from
    // its end when the client closes.
    while (got.size() < 256 * 1024) {
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    // What did arrive must be an exact prefix of the object, wherever the last recv happened to
    // stop.
    EXPECT_EQ(got, expected({5000}).substr(0, got.size()));
    shutdown(s, SHUT_WR);
    close(s);

    // A full reply here shows that the server gave up on the dropped client, and the log read next
    // then covers both requests.
    expect_reply("TYSTREAM 1236", expected({1236}));
    const std::string log = server_.out();
    // The order to keep is: the broken socket is noticed, the export reports its failed write, and
    // only then is the next request's id taken up.
    size_t broken = log.find("Attempted to write to a broken socket\n");
    size_t failed = log.find("#1 failed to write to stdout\n");
    size_t next = log.find("-> '1236'\n");
    ASSERT_NE(broken, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_LT(broken, failed);
    EXPECT_LT(failed, next);
    // The rest of that request is not served.
    EXPECT_EQ(log.find("-> '1235'\n"), std::string::npos);
}

} // namespace
