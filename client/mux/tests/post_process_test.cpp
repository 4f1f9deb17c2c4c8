// The Post Process command run by a real /bin/sh: the files reach it as arguments whatever
// their names hold, and nothing that a name spells out runs; its output is logged line by
// line; a failing, a killed, an overlong and an aborted command each end as a failure that
// says so, and an overlong or aborted one is stopped together with what it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_sink.h"
#include "post_launch.h"
#include "post_process.h"
#include "support/process.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using quillontest::fileExists;
using quillontest::readFile;
using quillontest::waitUntil;
using quillontest::writeFile;

// Far longer than any of these commands takes when nothing stops it early.
constexpr auto kStopBound = std::chrono::seconds(15);

class RecordingSink : public LogSink {
public:
    void logText(const char *text) override { log += text; }
    void statusText(const char *) override {}
    std::string log;
};

// Names as a TiVo title may make them: each would run something if it reached a shell as
// command text. An injected command would create the file "pwned" in the current folder.
const std::vector<std::string> kHostileNames = {
    "It's; touch pwned; .ty",
    "$(touch pwned).m2v",
    "`touch pwned`.m2a",
    "a & touch pwned & b.txt",
    "100% %PATH% ^& | < > (x) !x!.mpg",
    "-n dash first \"quoted\" \\ back.ts",
    "two\nlines; touch pwned",
};

// Runs in a folder of its own, as the current directory, so that an injected command's
// marker would land there.
class PostProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        oldDirectory = here;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldDirectory.c_str()), 0); }

    int run(const std::string &command, const std::vector<std::string> &files, int timeoutSeconds = 60,
            const std::atomic<bool> *abort = nullptr)
    {
        PostSession session;
        session.command = command;
        session.timeoutSeconds = timeoutSeconds;
        return runPostProcess(session, files, &sink, abort);
    }

    quillontest::TempDir dir{"quillon-post"};
    std::string oldDirectory;
    RecordingSink sink;
};

TEST_F(PostProcessTest, HostileNamesArriveAsArgumentsAndNothingElseRuns)
{
    std::vector<std::string> files;
    for (const std::string &name : kHostileNames) {
        ASSERT_TRUE(writeFile(name, "recording")) << name;
        files.push_back(name);
    }
    // Each argument as it came, ended by a NUL; and each one names a file that is there.
    const std::string command = "printf '%s\\0' \"$@\" > args.bin; for f in \"$@\"; do [ -f \"$f\" ] || exit 9; "
                                "done; echo \"$0 got $#\"";
    ASSERT_EQ(run(command, files), 0) << sink.log;

    std::string expected;
    for (const std::string &name : files)
        expected += name + '\0';
    EXPECT_EQ(readFile("args.bin"), expected);
    EXPECT_FALSE(fileExists("pwned")) << "a name ran as a command";
    EXPECT_EQ(sink.log, "Post Process: " + command + "\r\n\tpost: quillon-post got " + std::to_string(files.size()) +
                            "\r\nPost Process done.\r\n");
    for (const std::string &name : files)
        EXPECT_EQ(readFile(name), "recording") << "the files stay as they were: " << name;
}

TEST_F(PostProcessTest, OutputIsLoggedLineByLineAndTheStatusDecides)
{
    struct Case {
        const char *name;
        const char *command;
        int result;
        std::string log; // after the line that names the command
    };
    const Case cases[] = {
        {"both outputs, in the order written", "echo one; echo two >&2; printf 'three\\r\\nfour'", 0,
         "\tpost: one\r\n\tpost: two\r\n\tpost: three\r\n\tpost: four\r\nPost Process done.\r\n"},
        {"a status other than 0", "echo trying; exit 3", -1, "\tpost: trying\r\nPost Process failed (status 3).\r\n"},
        {"a command that is not there", "no-such-program-of-ours", -1,
         "\tpost: quillon-post: 1: no-such-program-of-ours: not found\r\nPost Process failed (status 127).\r\n"},
        {"ended from outside", "kill -9 $$", -1, "Post Process failed: it was ended from outside, with no status.\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sink.log.clear();
        ASSERT_TRUE(writeFile("show.ty", "recording"));
        EXPECT_EQ(run(c.command, {"show.ty"}), c.result);
        EXPECT_EQ(sink.log, std::string("Post Process: ") + c.command + "\r\n" + c.log);
        EXPECT_EQ(readFile("show.ty"), "recording");
    }
}

TEST_F(PostProcessTest, NoCommandRunsNothing)
{
    for (const char *command : {"", "  \t "}) {
        EXPECT_EQ(run(command, {"show.ty"}), 0);
        EXPECT_EQ(sink.log, "");
    }
}

TEST_F(PostProcessTest, ACommandPastItsTimeIsStoppedWithAllItStarted)
{
    auto begin = std::chrono::steady_clock::now();
    // What it left in the background would outlive a kill of the shell alone.
    EXPECT_EQ(run("sleep 60 & echo $! > background.pid; echo waiting; sleep 60", {"show.ty"}, 1), -1);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, kStopBound);
    EXPECT_NE(sink.log.find("\tpost: waiting\r\n"), std::string::npos) << sink.log;
    EXPECT_NE(sink.log.find("Post Process failed: it ran for more than 1 s and was stopped.\r\n"), std::string::npos)
        << sink.log;
    EXPECT_TRUE(waitUntil([] { return quillontest::processGone("background.pid"); })) << "the background job goes on";
}

TEST_F(PostProcessTest, AbortStopsItWithAllItStarted)
{
    std::atomic<bool> abort{false};
    std::thread user([&] {
        waitUntil([] { return fileExists("background.pid"); });
        abort = true;
    });
    auto begin = std::chrono::steady_clock::now();
    int result = run("sleep 60 & echo $! > background.pid; echo started; sleep 60", {"show.ty"}, 3600, &abort);
    user.join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
    EXPECT_NE(sink.log.find("Post Process stopped by Abort.\r\n"), std::string::npos) << sink.log;
    EXPECT_EQ(sink.log.find("Post Process done"), std::string::npos) << sink.log;
    EXPECT_TRUE(waitUntil([] { return quillontest::processGone("background.pid"); })) << "the background job goes on";
}

TEST_F(PostProcessTest, ItsEndIsItsOwnEvenWhenWhatItLeftHoldsTheOutput)
{
    // The background job keeps the output open for a minute; the command itself is done.
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(run("sleep 60 & echo $! > background.pid; echo left it", {"show.ty"}), 0) << sink.log;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
    EXPECT_NE(sink.log.find("\tpost: left it\r\nPost Process done.\r\n"), std::string::npos) << sink.log;
    EXPECT_FALSE(quillontest::processGone("background.pid")) << "what it left running is its own";
    kill(static_cast<pid_t>(std::stol(readFile("background.pid"))), SIGKILL);
}

TEST_F(PostProcessTest, WhatItLeftWritingOnDoesNotHoldItsEnd)
{
    // The background job writes faster than anyone reads, for as long as it runs.
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(run("cat /dev/zero & echo $! > background.pid; echo left it", {"show.ty"}, 60), 0) << sink.log;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
    EXPECT_NE(sink.log.find("\tpost: left it\r\n"), std::string::npos) << sink.log;
    EXPECT_NE(sink.log.find("Post Process done.\r\n"), std::string::npos) << sink.log;
    // Its writes end once the output is closed (SIGPIPE); should it linger, it is ended here.
    if (!quillontest::processGone("background.pid"))
        kill(static_cast<pid_t>(std::stol(readFile("background.pid"))), SIGKILL);
}

// What cmd.exe is given on Windows (run for real under wine by scripts/test-windows.sh):
// names that its quotes keep whole pass, each in quotes of its own, and the others are refused.
TEST(CmdLaunch, OnlyNamesThatQuotesKeepWholeAreCarried)
{
    for (const std::string &name : kHostileNames) {
        bool carried = name.find_first_of("\"\n%") == std::string::npos;
        EXPECT_EQ(cmdCarries(name), carried) << name;
    }
    EXPECT_FALSE(cmdCarries("tab\there"));
    EXPECT_TRUE(cmdCarries("D:\\media\\Show & Tell (1) ^ !x! ;'$(y).m2v"));
    EXPECT_EQ(cmdPostArguments("post.bat", {"D:\\a & b.m2v", "D:\\dir\\"}),
              "/v:off /s /c \"post.bat \"D:\\a & b.m2v\" \"D:\\dir\\\\\"\"");
}

} // namespace
