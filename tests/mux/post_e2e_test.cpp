// quillon-cli --post as a user runs it: after split, get, parts and sync the command gets
// each finished recording's files, in order, as its arguments, whatever the titles hold, and
// nothing that a title spells out runs; a failing or overlong command fails the run and
// leaves the files; the options' usage errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/station.h"
#include "support/wait.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using quillontest::ProcessResult;
using quillontest::readFile;
using quillontest::runProcess;
using quillontest::Station;

ProcessResult cli(const std::vector<std::string> &args, const std::string &dir = ".")
{
    std::vector<std::string> argv = {CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, dir, {}, 300);
}

// Appends each argument on a line of its own, then a line "--", to the file "args" in the
// folder it runs in; an injected command would make the file "pwned" there.
const char kRecordArgs[] = "printf '%s\\n' \"$@\" -- >> args";

// Each run's arguments, as the command wrote them.
std::vector<std::vector<std::string>> recordedRuns(const std::string &file)
{
    std::vector<std::vector<std::string>> runs(1);
    std::string text = readFile(file);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line == "--")
            runs.emplace_back();
        else
            runs.back().push_back(line);
    }
    runs.pop_back();
    return runs;
}

const char kHostileName[] = "It's; touch pwned; $(touch pwned) `touch pwned` & 100%";

TEST(PostSplit, TheFinishedFilesInOrderAndNothingElseRuns)
{
    tytest::TempDir dir;
    tysynth::SynthOptions o;
    tysynth::SynthReport report;
    std::string error;
    std::string ty = dir.file(std::string(kHostileName) + ".ty");
    ASSERT_EQ(tytest::synthesizeFile(o, tytest::sources("audio.mp2"), ty, &report, &error), 0) << error;

    ProcessResult r = cli({"split", "-t", "--mux", "mkv", "--post", kRecordArgs, ty}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::vector<std::string>> runs = recordedRuns(dir.file("args"));
    ASSERT_EQ(runs.size(), 1u) << r.out;
    EXPECT_EQ(runs[0], (std::vector<std::string>{ty + ".m2v", ty + ".m2a", ty + ".txt", ty + ".mkv"}));
    for (const std::string &file : runs[0])
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(dir.file("pwned"))) << "the name ran as a command";
    EXPECT_NE(r.out.find("Post Process done.\r\n"), std::string::npos) << r.out;

    // Streams that --drop-es removed once the muxed file passed are not handed on.
    fs::remove(dir.file("args"));
    r = cli({"split", "--mux", "mkv", "--drop-es", "--post", kRecordArgs, ty}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    runs = recordedRuns(dir.file("args"));
    ASSERT_EQ(runs.size(), 1u) << r.out;
    EXPECT_EQ(runs[0], (std::vector<std::string>{ty + "-1.mkv"}));
    EXPECT_FALSE(fs::exists(ty + "-1.m2v"));
    fs::remove(ty + "-1.mkv");

    // A failing command fails the run; the files stay. So does one that runs past its time.
    struct Case {
        const char *command;
        const char *timeout;
        std::string logged;
    };
    const Case cases[] = {
        // Standard error is logged too.
        {"echo \"no room in the library for $1\" >&2; exit 7", "3600",
         "\tpost: no room in the library for " + ty + "-1.m2v\r\nPost Process failed (status 7).\r\n"},
        {"sleep 60", "1", "Post Process failed: it ran for more than 1 s and was stopped.\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        auto begin = std::chrono::steady_clock::now();
        r = cli({"split", "--post-timeout", c.timeout, ty, "--post=" + std::string(c.command)}, dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.logged), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("quillon-cli split: the Post Process of '" + ty + "' failed"), std::string::npos) << r.err;
        EXPECT_GT(fs::file_size(ty + "-1.m2v"), 0u);
        fs::remove(ty + "-1.m2v");
        fs::remove(ty + "-1.m2a");
    }
}

// A Ctrl-C, a hangup or a TERM sent to the group quillon-cli runs in, as a terminal sends it,
// ends the command it is running and what that started, not only quillon-cli.
TEST(PostSplit, ASignalThatEndsTheProgramEndsTheCommandToo)
{
    tytest::TempDir dir;
    tysynth::SynthOptions o;
    tysynth::SynthReport report;
    std::string error;
    std::string ty = dir.file("show.ty");
    ASSERT_EQ(tytest::synthesizeFile(o, tytest::sources("audio.mp2"), ty, &report, &error), 0) << error;
    const std::string command = "sleep 60 & echo $! > background.pid; echo $$ > shell.pid; sleep 60";
    for (int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        fs::remove(dir.file("background.pid"));
        fs::remove(dir.file("shell.pid"));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A job of its own terminal's kind: its own group, the signal at its default.
            setpgid(0, 0);
            signal(signalNumber, SIG_DFL);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(dir.path().c_str()) == 0)
                execl(CLI_PATH, CLI_PATH, "split", "--post", command.c_str(), ty.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        bool started = quillontest::waitUntil(
            [&] { return !readFile(dir.file("background.pid")).empty() && !readFile(dir.file("shell.pid")).empty(); },
            30000);
        kill(-pid, signalNumber);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        bool ended = quillontest::waitUntil(
            [&] {
                return quillontest::processGone(dir.file("shell.pid")) &&
                       quillontest::processGone(dir.file("background.pid"));
            },
            5000);
        EXPECT_TRUE(ended) << "the command runs on without the program";
        for (const char *left : {"shell.pid", "background.pid"})
            if (!quillontest::processGone(dir.file(left)))
                kill(static_cast<pid_t>(std::stol(readFile(dir.file(left)))), SIGKILL);
    }
}

// get, parts and sync from the real quillond, of a recording whose title is hostile.
class PostDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!quillontest::inOwnNetns())
            return;
        station = std::make_unique<Station>();
        if (!station->makeStreams({"rec.ty a.mp2 --loops 2"}) ||
            !station->makeImage("object 1001 file=rec.ty\n"
                                "recording parts=1001 Title=\"" +
                                std::string(kHostileName) + "\" Date=12/07 Day=Sun FSID=9001 TotalSize=1\n") ||
            !station->start())
            return;
    }
    static void TearDownTestSuite() { station.reset(); }
    void SetUp() override
    {
        if (station == nullptr)
            GTEST_SKIP() << "run through tests/netns-run.sh";
        ASSERT_TRUE(station->failure.empty()) << station->failure;
        out = station->path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(out);
    }
    static std::unique_ptr<Station> station;
    std::string out;
};

std::unique_ptr<Station> PostDownload::station;

TEST_F(PostDownload, EachCommandGivesItsFilesInOrder)
{
    const std::string base = out + "/" + kHostileName;
    ProcessResult r = cli({"get", "-a", "127.0.0.1", "-d", out, "--post", kRecordArgs, "1"}, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = cli({"parts", "-a", "127.0.0.1", "-d", out, "-m", "vsplit", "--mux", "ts", "--post", kRecordArgs, "1", "1001"},
            out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    fs::create_directories(out + "/archive");
    r = cli({"sync", "-a", "127.0.0.1", "-d", out + "/archive", "-t", "--mux", "mkv", "--post", kRecordArgs}, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Nothing new: nothing to run.
    r = cli({"sync", "-a", "127.0.0.1", "-d", out + "/archive", "--post", kRecordArgs}, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string archived = out + "/archive/" + kHostileName;
    std::vector<std::vector<std::string>> expected = {
        {base + ".ty"},
        {base + ".m2v", base + ".m2a", base + ".ts"},
        {archived + ".ty", archived + ".m2v", archived + ".m2a", archived + ".txt", archived + ".mkv"},
    };
    EXPECT_EQ(recordedRuns(out + "/args"), expected);
    EXPECT_FALSE(fs::exists(out + "/pwned")) << "the title ran as a command";

    // A failing command fails get (and sync reports the recording as failed), the files stay.
    r = cli({"get", "-a", "127.0.0.1", "-d", out, "--post", "exit 4", "1"}, out);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Post Process failed (status 4).\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(base + "-1.ty"));
    fs::create_directories(out + "/archive2");
    r = cli({"sync", "-a", "127.0.0.1", "-d", out + "/archive2", "--post", "exit 4"}, out);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("FAILED: '" + std::string(kHostileName) + "': archived, but its Post Process failed."),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(out + "/archive2/" + kHostileName + ".ty"));
}

TEST(PostOption, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"split", "x.ty", "--post"}, "quillon-cli split: option --post needs a value; see quillon-cli help"},
        {{"get", "--post-timeout", "0", "1"},
         "quillon-cli get: the --post-timeout is a whole number of seconds from 1 to 2000000, not '0'"},
        {{"sync", "--post-timeout=1m"},
         "quillon-cli sync: the --post-timeout is a whole number of seconds from 1 to 2000000, not '1m'"},
        {{"parts", "1", "--post-timeout"}, "quillon-cli parts: option --post-timeout needs a value"},
        {{"list", "--post", "true"}, "quillon-cli list: unknown option --post"},
        {{"delete", "--post=true", "1"}, "quillon-cli delete: unknown option --post=true"},
    };
    for (const Case &c : cases) {
        ProcessResult r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
