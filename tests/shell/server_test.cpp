// The window against the real quillond: Refresh fills the list, Get in each mode and Get
// Parts write what the command line writes, Process File splits like the command line,
// and Delete runs the script and lists again.
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download.h"
#include "layouts.h"
#include "main_dialog.h"
#include "shell_session.h"
#include "support/process.h"
#include "support/station.h"

namespace fs = std::filesystem;
using quillontest::Station;

namespace {

// The window on a served station, refreshed, with its folder as the download folder.
void showStation(ShellTest &test)
{
    test.start();
    // Address and folder must be in place before the click, since Refresh connects to the address
    // and the later downloads go to the folder.
    test.setText(kIdAddress, "127.0.0.1");
    test.setText(kIdFolder, test.dir);
    ASSERT_TRUE(memui::clickButton(test.main, kIdRefresh));
}

// The tests of this group share one served station and leave its catalog as it is; what they write
// goes to the test's own folder.
class ServerTest : public ShellTest {
public:
    static std::unique_ptr<Station> station;

    static void SetUpTestSuite()
    {
        // Without the namespace the pointer stays null, and that is how SetUp knows to skip.
        if (!quillontest::inOwnNetns())
            return;
        station = std::make_unique<Station>();
        // The result is not looked at here: SetUp reads the failure text before each test, where
        // an assertion can stop the test that needs the station.
        station->startTwoRecordings();
    }

    static void TearDownTestSuite() { station.reset(); }

    void SetUp() override
    {
        ShellTest::SetUp();
        // This has to come before the failure check, which dereferences the pointer.
        if (station == nullptr)
            GTEST_SKIP() << "run through tests/netns-run.sh";
        ASSERT_TRUE(station->failure.empty()) << station->failure;
        showStation(*this);
    }

    // quillon-cli split of a copy of a station stream, in the test's folder.
    std::string splitCopy(const std::string &name)
    {
        // The prefix keeps the copy and its outputs apart from the files the window writes to the
        // same folder. The returned path is the stem of the outputs: add ".m2v" for the video and
        // ".m2a" for the audio.
        std::string copy = dir + "/split-" + name;
        fs::copy_file(station->path(name), copy, fs::copy_options::overwrite_existing);
        quillontest::ProcessResult split = quillontest::runProcess({CLI_PATH, "split", copy}, dir);
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(split.status, 0) << split.out << split.err;
        return copy;
    }
};

std::unique_ptr<Station> ServerTest::station;

TEST_F(ServerTest, RefreshFillsTheListAndTheTable)
{
    // SetUp has already clicked Refresh, so this test just looks at the result.
    std::vector<std::string> lines = memui::items(main, kIdShowList);
    ASSERT_EQ(lines.size(), 2u) << logText();
    EXPECT_EQ(lines[0], "12/07 Sun Nova                            Stars: Part?               1720m  1001");
    EXPECT_EQ(lines[1], "01/15 Wed Frontline                       (N/A)                        42m  2001/2002");
    EXPECT_NE(logText().find("Reading list from the server...\r\nClear Now Showing List...\r\n"
                             "Connecting to '127.0.0.1'\r\nConnected...\r\nGetting NowShowing data...\r\n"),
              std::string::npos)
        << logText();
    // rfind with position 0 tests for a prefix; whatever follows "Read " may vary.
    EXPECT_EQ(text(kIdStatusLine).rfind("Done... Read ", 0), 0u) << text(kIdStatusLine);
}

TEST_F(ServerTest, GetInEachModeWritesWhatTheCommandLineWrites)
{
    // Both rows go into a single Get, which counts as one job, not two.
    memui::selectItems(main, kIdShowList, {0, 1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(1);
    // The mode has not been touched yet, so the default one writes .ty files. In the file name ':'
    // and '?' become '-': "Stars: Part?" turns into "Stars- Part-".
    EXPECT_TRUE(readFile(dir + "/Nova-Stars- Part-.ty") == readFile(station->path("one.ty")));
    EXPECT_TRUE(readFile(dir + "/Frontline.ty") == readFile(station->path("two.ty")));

    ASSERT_TRUE(memui::chooseMenu(main, kCmdVSplitMode));
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    // The count runs on from the first Get, so the second job is done when it reaches 2.
    waitForJobsDone(2);
    struct Pair {
        std::string downloaded, stream;
    };
    for (const Pair &p : {Pair{"Nova-Stars- Part-", "one.ty"}, Pair{"Frontline", "two.ty"}}) {
        std::string split = splitCopy(p.stream);
        std::string video = readFile(dir + "/" + p.downloaded + ".m2v");
        // Two empty files would compare equal, so the size is checked before the contents.
        EXPECT_GT(video.size(), 50000u) << p.downloaded;
        EXPECT_TRUE(video == readFile(split + ".m2v")) << p.downloaded;
        EXPECT_TRUE(readFile(dir + "/" + p.downloaded + ".m2a") == readFile(split + ".m2a")) << p.downloaded;
    }
    // One message per click on Get, although each job fetched two recordings.
    EXPECT_EQ(memui::receivedCount(main, kMsgJobDone), 2);
}

TEST_F(ServerTest, GetPartsFetchesTheChosenPart)
{
    // The handler must be set before the menu command, which opens the dialog. Rows count from 0,
    // so {1} picks 2002, the second part.
    memui::onModalDialog([](UiWindow dialog, int) {
        EXPECT_EQ(memui::items(dialog, kIdPartsList), (std::vector<std::string>{"2001", "2002"}));
        memui::selectItems(dialog, kIdPartsList, {1});
        memui::clickButton(dialog, kIdPartsGo);
    });
    // Row 1 is Frontline, the recording that has two parts.
    memui::selectItems(main, kIdShowList, {1});
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetParts));
    waitForJobsDone(1);
    // The command names 2002 alone, so the file must equal the second half and not the whole
    // stream.
    EXPECT_NE(logText().find("\tcmd => 'TYSTREAM 2002'\r\n"), std::string::npos) << logText();
    EXPECT_TRUE(readFile(dir + "/Frontline.ty") == readFile(station->path("two-b.ty")));
}

TEST_F(ServerTest, ProcessFileSplitsLikeTheCommandLine)
{
    std::string mine = dir + "/mine.ty";
    fs::copy_file(station->path("one.ty"), mine);
    // The answer to the file dialog is laid ready before the click that opens it.
    memui::answerOpenFile({1, mine, 0, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    waitForJobsDone(1);
    // The reference split works on split-one.ty, so it cannot overwrite the outputs of mine.ty
    // that it is compared with.
    std::string split = splitCopy("one.ty");
    EXPECT_TRUE(readFile(mine + ".m2v") == readFile(split + ".m2v"));
    EXPECT_TRUE(readFile(mine + ".m2a") == readFile(split + ".m2a"));
    EXPECT_GT(fs::file_size(mine + ".m2v"), 50000u);
}

// With "Encode to H.264 (.mp4)" on, Process File and a VSplit Get end with an encoded .mp4
// beside the .m2v and .m2a, as quillon-cli --encode h264 makes it.
TEST_F(ServerTest, EncodeAfterProcessFileAndAVSplitGet)
{
    ASSERT_TRUE(memui::chooseMenu(main, kCmdEncodeH264));
    std::string mine = dir + "/mine.ty";
    fs::copy_file(station->path("one.ty"), mine);
    memui::answerOpenFile({1, mine, 0, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    waitForJobsDone(1);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdVSplitMode));
    memui::selectItems(main, kIdShowList, {1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(2);
    for (const std::string &stem : {mine, dir + "/Frontline"}) {
        SCOPED_TRACE(stem);
        EXPECT_NE(logText().find("Encoded into '" + stem + ".mp4' (h264, offset "), std::string::npos) << logText();
        EXPECT_GT(fs::file_size(stem + ".m2v"), 50000u);
        quillontest::ProcessResult probe =
            quillontest::runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                     "csv=p=0", "file:" + stem + ".mp4"});
        EXPECT_EQ(probe.out, "h264\naac\n");
    }
    EXPECT_FALSE(fs::exists(mine + ".mpg"));
}

// The window's log tells the layout and the chunk head the splitter found.
TEST_F(ServerTest, ProcessFileTellsTheLayoutInTheLog)
{
    std::string mine = dir + "/series2.ty";
    // The stream is built here with a known layout and chunk head, from the video and audio
    // sources in the station's folder, so the log can be checked against what was asked for.
    quillontest::ProcessResult made =
        quillontest::runProcess({TYSYNTH_PATH, "--video", station->path("v.m2v"), "--audio", station->path("a.mp2"),
                                 "-o", mine, "--layout", "series2-embedded", "--head", "older", "--min-size", "2M"},
                                dir);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    memui::answerOpenFile({1, mine, 0, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    waitForJobsDone(1);
    // The four lines are searched as one string, so they must follow each other directly and in
    // this order.
    EXPECT_NE(logText().find("Detected Tivo Type: DTivo\r\n"
                             "Detected Stream Layout: Series 2, audio PES header in front of the frame\r\n"
                             "Detected Chunk Head: older, one-byte record count\r\n"
                             "Detected Audio Stream Type: MPEG Layer II\r\n"),
              std::string::npos)
        << logText();
    EXPECT_GT(fs::file_size(mine + ".m2v"), 50000u);
}

// Get New in VSplit mode with Make .mpg archives what quillon-cli sync --split --mux mpg
// archives, into the same folder, and logs what it prints (but for the times).
TEST_F(ServerTest, GetNewArchivesAndLogsAsSyncDoes)
{
    std::string folder = dir + "/archive";
    fs::create_directories(folder);
    quillontest::ProcessResult sync = station->cli({"sync", "-d", folder, "--split", "--mux", "mpg"}, dir);
    ASSERT_EQ(sync.status, 0) << sync.out << sync.err;
    fs::rename(folder, dir + "/by-cli");
    fs::create_directories(folder);

    setText(kIdFolder, folder);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdVSplitMode));
    ASSERT_TRUE(memui::chooseMenu(main, kCmdMakeMpg));
    ASSERT_TRUE(memui::clickButton(main, kIdClear));
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
    waitForJobsDone(1);

    // The timing lines differ from run to run; standard output has a line of its own.
    auto steady = [](std::string log) {
        log = std::regex_replace(log, std::regex("DiffTime = [^\\r]*"), "DiffTime");
        log = std::regex_replace(log, std::regex("in [0-9.]+ seconds"), "in a while");
        return std::regex_replace(log, std::regex("Got a null read\\.\\.\\. Leaving!\\r?\\n"), "");
    };
    EXPECT_EQ(steady(logText()), steady(sync.out));
    EXPECT_NE(logText().find("Sync: 2 listed, 2 archived now, 0 already archived, 0 failed.\r\n"), std::string::npos);
    for (const char *name : {"Nova-Stars- Part-", "Frontline"})
        for (const char *extension : {".ty", ".ty.txt", ".m2v", ".m2a"}) {
            std::string mine = folder + "/" + name + extension;
            EXPECT_TRUE(fs::exists(mine)) << mine;
            EXPECT_TRUE(readFile(mine) == readFile(dir + "/by-cli/" + name + extension)) << mine;
        }
    EXPECT_GT(fs::file_size(folder + "/Frontline.mpg"), 50000u);
    EXPECT_TRUE(readFile(folder + "/Frontline.ty") == readFile(station->path("two.ty")));
}

// Deleting changes the catalog, so it gets a station of its own (and a network namespace of
// its own: its ctest entry runs only this group).
class OwnStationTest : public ShellTest {
public:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (!quillontest::inOwnNetns())
            GTEST_SKIP() << "run through tests/netns-run.sh";
        // The chain stops at the first step that fails, and its failure text is printed. The
        // objects can share one stream because this group looks at the catalog and not at the
        // recordings' contents.
        ASSERT_TRUE(station.makeStreams({"one.ty a.mp2 --loops 1"}) &&
                    station.makeImage("object 1001 file=one.ty\n"
                                      "object 2001 file=one.ty\n"
                                      "object 2002 file=one.ty\n"
                                      "recording parts=1001 Title=Nova EpisodeTitle=\"Stars: Part?\" Date=12/07 "
                                      "Day=Sun FSID=9001 TotalSize=1720\n"
                                      "recording parts=2001/2002 Title=Frontline Date=01/15 Day=Wed FSID=9002 "
                                      "TotalSize=42\n") &&
                    station.start())
            << station.failure;
        showStation(*this);
    }

    // A plain member, not a static one: each test gets a fresh station that goes away with the
    // fixture.
    Station station;
};

TEST_F(OwnStationTest, DeleteRunsTheScriptAndListsAgain)
{
    memui::selectItems(main, kIdShowList, {0});
    ASSERT_TRUE(memui::clickButton(main, kIdDelete));
    // The log shows the title with its ':' and '?', unlike the names of downloaded files. The text
    // ends before the outcome, so that is proved by the list below.
    EXPECT_NE(logText().find("Deleting 'Nova-Stars: Part?'... "), std::string::npos) << logText();
    // Nothing waits here, so the delete and the new listing must both be finished when clickButton
    // returns.
    std::vector<std::string> lines = memui::items(main, kIdShowList);
    ASSERT_EQ(lines.size(), 1u) << logText();
    EXPECT_NE(lines[0].find("Frontline"), std::string::npos);
    // The table behind the window has to shrink together with the visible list.
    EXPECT_EQ(showTable.count(), 1);
}

TEST_F(OwnStationTest, ADeleteWithoutTheScriptIsRefusedAndNothingIsDeleted)
{
    // The list came with the script; then the script went.
    ASSERT_EQ(rename(station.path("NowShowing.tcl").c_str(), station.path("away.tcl").c_str()), 0);
    memui::selectItems(main, kIdShowList, {0});
    ASSERT_TRUE(memui::clickButton(main, kIdDelete));
    EXPECT_NE(logText().find("Deleting 'Nova-Stars: Part?'... "
                             "<ERROR>:<Error: Deleting needs ./NowShowing.tcl beside quillond.>\r\n\r\n"
                             "Sorry.. Could not delete the show.\r\n"
                             "Clear Now Showing List...\r\n"),
              std::string::npos)
        << logText();
    ASSERT_EQ(rename(station.path("away.tcl").c_str(), station.path("NowShowing.tcl").c_str()), 0);
    EXPECT_NE(readFile(station.path("NowShowing.catalog")).find("9001"), std::string::npos);
}

} // namespace
