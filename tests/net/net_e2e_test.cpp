// The client against the real quillond, serving a disk image built by mfsimage that holds
// recordings packed by tysynth from ffmpeg's test sources. Every program runs as its own
// process; the test runs in a network namespace of its own and talks only to 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace quillontest;

namespace {

constexpr size_t kChunk = 131072;

// The shared station: four recordings, one of them in two parts.
//   1  Nova-Stars: Part?   fsid 1001        DTivo, MPEG audio
//   2  Frontline           fsids 2001/2002  DTivo, AC-3; the parts are the halves of one stream
//   3  ../Escape           fsid 3001        a title that tries to leave the folder
//   4  Tiny                fsid 4001        one chunk and a bit: the last partial chunk is dropped
class EndToEnd : public ::testing::Test {
protected:
    static Station *station;

    static void SetUpTestSuite()
    {
        if (!inOwnNetns())
            return;
        station = new Station();
        if (!station->makeStreams({"one.ty a.mp2 --loops 6", "two.ty a.ac3 --loops 8", "three.ty a.mp2 --loops 5"}))
            return;
        // Frontline is stored as two objects: the halves of two.ty, cut at a chunk boundary.
        if (!station->makeHalves("two.ty", "two-a.ty", "two-b.ty") ||
            !writeFile(station->path("tiny.bin"), std::string(kChunk + 1000, 'q')) ||
            !station->makeImage("object 1001 file=one.ty\n"
                                "object 2001 file=two-a.ty\n"
                                "object 2002 file=two-b.ty\n"
                                "object 3001 file=three.ty\n"
                                "object 4001 file=tiny.bin\n"
                                "recording parts=1001 Title=Nova EpisodeTitle=\"Stars: Part?\" Date=12/07 Day=Sun "
                                "FSID=9001 TotalSize=1720\n"
                                "recording parts=2001/2002 Title=Frontline Date=01/15 Day=Wed FSID=9002 TotalSize=42\n"
                                "recording parts=3001 Title=../Escape EpisodeTitle=/etc FSID=9003\n"
                                "recording parts=4001 Title=Tiny FSID=9004\n",
                                400000))
            return;
        station->start();
    }

    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
    }

    void SetUp() override
    {
        if (!inOwnNetns())
            GTEST_SKIP() << "run through tests/netns-run.sh";
        ASSERT_TRUE(station && station->failure.empty() && station->server > 0) << (station ? station->failure : "");
        out = station->path("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(out);
    }

    std::string out; // this test's download folder
};

Station *EndToEnd::station = nullptr;

TEST_F(EndToEnd, ListShowsEveryRecordingInCatalogOrder)
{
    ProcessResult r = station->cli({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Reading list from the server...\r\nClear Now Showing List...\r\nConnecting to '127.0.0.1'\r\n"
                         "Connected...\r\nGetting NowShowing data...\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   1  12/07 Sun Nova                            Stars: Part?               1720m  1001\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("   2  01/15 Wed Frontline                       (N/A)                        42m  2001/2002\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   4  (null (nu Tiny"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("   5  "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unknown tag"), std::string::npos) << r.out;
}

TEST_F(EndToEnd, TyStreamIsTheRecordingAsStored)
{
    ProcessResult r = station->cli({"get", "-d", out, "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // ':' and '?' become '-'; the two parts of Frontline come back as one stream.
    EXPECT_TRUE(readFile(out + "/Nova-Stars- Part-.ty") == readFile(station->path("one.ty")));
    EXPECT_TRUE(readFile(out + "/Frontline.ty") == readFile(station->path("two.ty")));
    EXPECT_NE(r.out.find("\tcmd => 'TYSTREAM 2001/2002'\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("\ttotal = " + std::to_string(fs::file_size(station->path("two.ty"))) + "\r\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("looping total = 1 mbytes"), std::string::npos) << r.err;
}

TEST_F(EndToEnd, VSplitGivesWhatSplittingTheTyGives)
{
    ProcessResult r = station->cli({"get", "-d", out, "-m", "vsplit", "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char *name : {"one.ty", "two.ty"}) {
        std::string copy = out + "/" + name;
        fs::copy_file(station->path(name), copy);
        ProcessResult split = runProcess({CLI_PATH, "split", copy}, out);
        ASSERT_EQ(split.status, 0) << split.err;
    }
    struct Pair {
        std::string downloaded, split;
    };
    for (const Pair &p : {Pair{"Nova-Stars- Part-", "one.ty"}, Pair{"Frontline", "two.ty"}}) {
        std::string v = readFile(out + "/" + p.downloaded + ".m2v");
        std::string a = readFile(out + "/" + p.downloaded + ".m2a");
        EXPECT_GT(v.size(), 100000u) << p.downloaded;
        EXPECT_GT(a.size(), 10000u) << p.downloaded;
        EXPECT_TRUE(v == readFile(out + "/" + p.split + ".m2v")) << p.downloaded;
        EXPECT_TRUE(a == readFile(out + "/" + p.split + ".m2a")) << p.downloaded;
    }
    EXPECT_NE(r.out.find("A/V Sync Offset"), std::string::npos) << r.out;
    // VSplit writes no .ty.
    EXPECT_FALSE(fs::exists(out + "/Frontline.ty"));
}

TEST_F(EndToEnd, PartsFetchesOnlyTheChosenFsids)
{
    ProcessResult shown = station->cli({"parts", "2"});
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("Parts of 'Frontline':\n  2001\n  2002\n"), std::string::npos) << shown.out;

    ProcessResult r = station->cli({"parts", "-d", out, "2", "2002"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(out + "/Frontline.ty") == readFile(station->path("two-b.ty")));
    EXPECT_NE(r.out.find("\tfsIDs = '2002'\r\n"), std::string::npos);

    ProcessResult wrong = station->cli({"parts", "-d", out, "2", "1001"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("'1001' is not a part of recording 2"), std::string::npos);
}

TEST_F(EndToEnd, TakenNamesCountUpAndTitlesStayInTheFolder)
{
    for (int i = 0; i < 3; ++i) {
        ProcessResult r = station->cli({"get", "-d", out, "3"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    std::string three = readFile(station->path("three.ty"));
    for (const char *name : {"---Escape--etc.ty", "---Escape--etc-1.ty", "---Escape--etc-2.ty"})
        EXPECT_TRUE(readFile(out + "/" + name) == three) << name;
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
    EXPECT_FALSE(fs::exists(station->dir + "/Escape--etc.ty"));
}

TEST_F(EndToEnd, OnlyWholeChunksOfAStreamAreKept)
{
    // The object ends inside a chunk: the whole chunks are kept and the run says it failed.
    ProcessResult r = station->cli({"get", "-d", out, "4"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    // Under the .part name: a final name means a whole download.
    EXPECT_EQ(fs::file_size(out + "/Tiny.ty.part"), kChunk);
    EXPECT_FALSE(fs::exists(out + "/Tiny.ty"));
    EXPECT_NE(r.out.find("\tDropped the last 1000 bytes: not a whole chunk.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Download incomplete: 131072 bytes kept in '" + out + "/Tiny.ty.part'.\r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(EndToEnd, ListNumbersAreChecked)
{
    ProcessResult r = station->cli({"get", "-d", out, "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("there is no recording 9 (the list has 4)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(EndToEnd, AFullDiskEndsTheDownloadAndIsNeverReportedAsReceived)
{
    // A small tmpfs of our own (this group runs in a mount namespace of its own too).
    if (::mount("quillon-small", out.c_str(), "tmpfs", 0, "size=768k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const char *mode : {"tystream", "vsplit"}) {
        ProcessResult r = station->cli({"get", "-d", out, "-m", mode, "1", "4"});
        EXPECT_EQ(r.status, 1) << mode;
        size_t tiny = r.out.find("Name = '" + out + "/Tiny'");
        ASSERT_NE(tiny, std::string::npos) << r.out;
        std::string first = r.out.substr(0, tiny);
        EXPECT_NE(first.find("ERROR: Download incomplete"), std::string::npos) << first;
        EXPECT_EQ(first.find("\ttotal = "), std::string::npos) << first;
        if (std::string(mode) == "tystream") {
            EXPECT_NE(first.find("No space left on device; the download stops here.\r\n"), std::string::npos) << first;
            std::string kept = readFile(out + "/Nova-Stars- Part-.ty.part");
            EXPECT_EQ(kept.size() % kChunk, 0u);
            EXPECT_TRUE(kept == readFile(station->path("one.ty")).substr(0, kept.size()));
        } else {
            EXPECT_NE(first.find("' failed; it is incomplete.\r\n"), std::string::npos) << first;
        }
        // The job went on with the next recording (which finds the disk full as well).
        EXPECT_NE(r.out.find("\tcmd => 'TYSTREAM 4001'", tiny), std::string::npos) << r.out;
        ::umount(out.c_str());
        ASSERT_EQ(::mount("quillon-small", out.c_str(), "tmpfs", 0, "size=768k"), 0);
    }
    ::umount(out.c_str());
}

// Deleting changes the catalog, so it gets a station of its own; so does killing the server.
class OwnStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inOwnNetns())
            GTEST_SKIP() << "run through tests/netns-run.sh";
    }
    Station station;
};

TEST_F(OwnStation, DeleteRunsTheScriptAndListsWhatIsLeft)
{
    ASSERT_TRUE(station.makeStreams({"one.ty a.mp2 --loops 1"}) &&
                station.makeImage("object 1001 file=one.ty\n"
                                  "recording parts=1001 Title=Keep FSID=8001\n"
                                  "recording parts=1001 Title=Drop EpisodeTitle=Me FSID=8002\n"
                                  "recording parts=1001 Title=Also FSID=8003\n",
                                  400000))
        << station.failure;
    ASSERT_TRUE(station.start()) << station.failure;
    ProcessResult r = station.cli({"delete", "2", "3"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Deleting 'Drop-Me'... Done.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Deleting 'Also'... Done.\r\n"), std::string::npos) << r.out;
    // The refreshed list after the deletes holds only what is left.
    size_t refreshed = r.out.rfind("Clear Now Showing List...");
    ASSERT_NE(refreshed, std::string::npos);
    std::string after = r.out.substr(refreshed);
    EXPECT_NE(after.find("   1  (null (nu Keep"), std::string::npos) << after;
    EXPECT_EQ(after.find("   2  "), std::string::npos) << after;
    std::string catalog = readFile(station.path("NowShowing.catalog"));
    EXPECT_NE(catalog.find("8001\tKeep"), std::string::npos) << catalog;
    EXPECT_EQ(catalog.find("8002"), std::string::npos) << catalog;
    EXPECT_EQ(catalog.find("8003"), std::string::npos) << catalog;
    EXPECT_NE(readFile(station.path("server.log")).find("DELETE 8002"), std::string::npos);
}

// Without a listing script quillond lists the recorder's own database; what it lists
// downloads whole.
TEST_F(OwnStation, ListingFromTheDatabaseWithoutAScript)
{
    ASSERT_TRUE(station.makeStreams({"one.ty a.mp2 --loops 2", "two.ty a.mp2 --loops 3"}) &&
                station.makeHalves("two.ty", "two-a.ty", "two-b.ty") &&
                station.makeImage("object 1001 file=one.ty\n"
                                  "object 2001 file=two-a.ty\n"
                                  "object 2002 file=two-b.ty\n"
                                  "tivodb timezone=-18000 dst=2\n"
                                  "program 5001 Title=Nova EpisodeTitle=\"Stars: Part?\"\n"
                                  "program 5002 Title=Frontline\n"
                                  "show 9002 parts=2001/2002 program=5002 date=20500 time=72000\n"
                                  "show 9003 parts=1001 program=5001 state=3\n"
                                  "show 9001 parts=1001 program=5001 date=20430 time=3600\n"))
        << station.failure;
    ASSERT_EQ(unlink(station.path("NowShowing.tcl").c_str()), 0);
    ASSERT_TRUE(station.start()) << station.failure;
    const uint64_t two = fs::file_size(station.path("two.ty"));
    const std::string two_mib = std::to_string((two + (1 << 20) - 1) >> 20);
    ProcessResult r = station.cli({"list"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("   1  02/16 Mon Frontline                       (N/A)                      " +
                         std::string(4 - two_mib.size(), ' ') + two_mib + "m  2001/2002\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   2  12/07 Sun Nova                            Stars: Part?                  1m  1001\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("   3  "), std::string::npos) << r.out;

    fs::create_directory(station.path("got"));
    r = station.cli({"get", "-d", station.path("got"), "1", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(station.path("got/Frontline.ty")) == readFile(station.path("two.ty")));
    EXPECT_TRUE(readFile(station.path("got/Nova-Stars- Part-.ty")) == readFile(station.path("one.ty")));
}

TEST_F(OwnStation, DeleteSaysWhatTheScriptDid)
{
    ASSERT_TRUE(station.makeStreams({"one.ty a.mp2 --loops 1"}) &&
                station.makeImage("object 1001 file=one.ty\n"
                                  "recording parts=1001 Title=Busy FSID=8001\n"
                                  "recording parts=1001 Title=Gone FSID=8002\n",
                                  400000))
        << station.failure;
    // The reference script lists; its delete is replaced by one that fails as told.
    ASSERT_EQ(rename(station.path("NowShowing.tcl").c_str(), station.path("listing.tcl").c_str()), 0);
    ASSERT_TRUE(station.start()) << station.failure;
    struct Case {
        const char *what;
        const char *onDelete; // shell lines
        int status;
        std::string logged;
    };
    const Case cases[] = {
        {"its own error line", "echo '<ERROR>:<Error: The recording is still being made.>'; exit 1", 1,
         "Deleting 'Busy'... <ERROR>:<Error: The recording is still being made.>\r\n\r\n"
         "Sorry.. Could not delete the show.\r\n"},
        {"a plain failure", "echo 'something went wrong'; exit 4", 1,
         "Deleting 'Busy'... <ERROR>:<Error: The recording was not deleted.>\r\n\r\n"
         "Sorry.. Could not delete the show.\r\n"},
        {"a success", "echo 'Deleted.'; exit 0", 0, "Deleting 'Busy'... Done.\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(station.path("NowShowing.tcl"),
                              std::string("#!/bin/sh\nif [ \"$1\" = DELETE ]; then ") + c.onDelete +
                                  "; fi\nexec ./listing.tcl \"$@\"\n",
                              0755));
        ProcessResult r = station.cli({"delete", "1"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.logged), std::string::npos) << r.out;
        // The list is fetched again after the delete, refused or not.
        EXPECT_NE(r.out.find("Clear Now Showing List...", r.out.find("Deleting 'Busy'")), std::string::npos) << r.out;
    }
}

TEST_F(OwnStation, AVSplitOfAStreamTheSplitterGivesUpIsAFailedDownload)
{
    // A Standalone recorder never carries Dolby Digital: the bytes come, nothing is split.
    ASSERT_TRUE(station.makeStreams({"dd.ty a.ac3 --layout standalone --loops 1"}) &&
                station.makeImage("object 1001 file=dd.ty\n"
                                  "recording parts=1001 Title=Surround FSID=7001\n",
                                  400000))
        << station.failure;
    ASSERT_TRUE(station.start()) << station.failure;
    ProcessResult r = station.cli({"get", "-m", "vsplit", "1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Aborting... The is no chance of a DD5.1 in standalone mode...\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("ERROR: A Standalone recording with Dolby Digital audio is not split; its outputs are "
                         "empty.\r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(OwnStation, ARecordingWithAMissingPartIsAFailedDownloadThatKeepsItsPart)
{
    // The middle part is not on the disk: the server stops there, and its reset must not
    // pass for the stream's end.
    ASSERT_TRUE(station.makeStreams({"one.ty a.mp2 --loops 3", "two.ty a.mp2 --loops 1"}) &&
                station.makeImage("object 1001 file=one.ty\n"
                                  "object 1002 file=two.ty\n"
                                  "recording parts=1001/1099/1002 Title=Gap FSID=7001\n",
                                  400000))
        << station.failure;
    ASSERT_TRUE(station.start()) << station.failure;
    const std::string part = station.path("Gap.ty.part");
    const std::string first = readFile(station.path("one.ty"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The second Get continues the .part and meets the same gap.
        ProcessResult r = station.cli({"get", "1"});
        EXPECT_EQ(r.status, 1) << attempt << r.out << r.err;
        EXPECT_FALSE(fs::exists(station.path("Gap.ty"))) << attempt;
        EXPECT_NE(r.out.find("ERROR: The connection broke off; the download stops here.\r\n"), std::string::npos)
            << attempt << r.out;
        EXPECT_NE(r.out.find("ERROR: Download incomplete: "), std::string::npos) << attempt << r.out;
        EXPECT_NE(r.out.find("\tA later Get of this recording continues from there.\r\n"), std::string::npos)
            << attempt << r.out;
        ASSERT_TRUE(fs::exists(part)) << attempt;
        // Whatever came before the reset: whole chunks of the first part only.
        std::string kept = readFile(part);
        EXPECT_EQ(kept.size() % kChunk, 0u) << attempt;
        EXPECT_LE(kept.size(), first.size()) << attempt;
        EXPECT_TRUE(kept == first.substr(0, kept.size())) << attempt;
    }
    EXPECT_NE(readFile(station.path("server.log")).find("ERROR: Didn't find fsid=1099!"), std::string::npos);
}

TEST_F(OwnStation, AServerKilledMidDownloadEndsThatDownloadAndTheJobGoesOn)
{
    // Bigger than the socket buffers can hold, so the kill lands mid-stream.
    ASSERT_TRUE(station.makeStreams({"big.ty a.mp2 --min-size 96M", "small.ty a.mp2 --loops 5"}) &&
                station.makeImage("object 1001 file=big.ty\n"
                                  "object 1002 file=small.ty\n"
                                  "recording parts=1001 Title=Big FSID=7001\n"
                                  "recording parts=1002 Title=Small FSID=7002\n",
                                  400000))
        << station.failure;
    ASSERT_TRUE(station.start()) << station.failure;
    std::string folder = station.path("out");
    fs::create_directories(folder);
    pid_t client = startProcess({CLI_PATH, "get", "-a", "127.0.0.1", "-d", folder, "1", "2"}, station.dir, {},
                                station.path("client.log"));
    ASSERT_GT(client, 0);
    // Hold the client still once its download has begun, kill the server, let it go on.
    std::string big = folder + "/Big.ty.part";
    // Wait for whole chunks on disk: a reset may discard what is still in the socket. A .part
    // as long as the stream is one the client has received whole (it is being put on the
    // disk before its rename): too late for the kill.
    const uintmax_t whole = fs::file_size(station.path("big.ty"));
    waitUntil(
        [&] {
            std::error_code sizeError;
            uintmax_t size = fs::file_size(big, sizeError);
            return !sizeError && size >= 2 * kChunk && size < whole;
        },
        10000);
    ::kill(client, SIGSTOP);
    ASSERT_TRUE(fs::exists(big));
    ::kill(station.server, SIGKILL);
    waitProcess(station.server, 10);
    station.server = -1;
    ::kill(client, SIGCONT);
    int status = waitProcess(client, 60);
    ASSERT_NE(status, -1) << "the client hung";
    EXPECT_EQ(status, 1);

    std::string kept = readFile(big);
    std::string original = readFile(station.path("big.ty"));
    EXPECT_EQ(kept.size() % kChunk, 0u);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), original.size());
    EXPECT_TRUE(kept == original.substr(0, kept.size()));
    EXPECT_FALSE(fs::exists(folder + "/Big.ty"));
    std::string log = readFile(station.path("client.log"));
    // The next recording was tried, and its failed connection said so.
    size_t small = log.find("Name = '" + folder + "/Small'");
    ASSERT_NE(small, std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Could not connect the socket!\n", small), std::string::npos) << log;
    EXPECT_NE(log.find("Could not connect!\r\n", small), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder + "/Small.ty"));

    // With no server at all, the list reports the failed connection too.
    ProcessResult r = station.cli({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR: Could not connect the socket!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Failed to Connect!\r\n"), std::string::npos) << r.out;

    // The server is back: the next Get asks only for the rest and ends with the stream's
    // own bytes under the final name.
    ASSERT_TRUE(station.start()) << station.failure;
    r = station.cli({"get", "-d", folder, "1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\tContinuing '" + big + "' from byte " + std::to_string(kept.size()) + ".\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(readFile(folder + "/Big.ty") == original);
    EXPECT_FALSE(fs::exists(big));
}

} // namespace
