// quillon-cli as a real process: usage errors, an unreadable input, and a real split.
#include <gtest/gtest.h>

#include <string>

#include "chunk_builder.h"
#include "cli_run.h"
#include "quillon_version.h"

namespace {

// Starts the real program through a shell, with a temporary folder made for each test and removed
// after it. The tests write a recording with makeTy, run a command line on it, and judge the run
// by its exit status, its two output streams and the files left beside the input.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }

    CliRun run(const std::string &args) { return runCli(args); }
    std::string makeTy(int chunks)
    {
        Bytes data = recorderRecording(chunks);
        // The name is fixed, so a second call in one test overwrites the first recording.
        std::string path = dir + "/rec.ty";
        writeFile(path, data);
        return path;
    }

    std::string dir;
};

TEST_F(CliTest, UsageErrors)
{
    std::string ty = makeTy(1);
    struct Case {
        const char *name;
        std::string args;
        const char *message;
    } cases[] = {
        {"no command", "", "quillon-cli: no command given"},
        {"unknown command", "frobnicate", "unknown command 'frobnicate'"},
        {"no file", "split", "no input file given"},
        {"verbose out of range", "split -v 4 " + ty, "the verbose level must be 0, 1, 2 or 3, not '4'"},
        {"jump not a number", "split -j 1x " + ty, "a chunk count must be a whole number of 0 or more, not '1x'"},
        {"negative limit", "split -l -3 " + ty, "not '-3'"},
        {"missing value", "split " + ty + " -l", "this option needs a value: '-l'"},
        {"unknown option", "split -q " + ty, "unknown option '-q'"},
        {"two files", "split " + ty + " " + ty, "only one input file"},
        {"time-out of 0", "get --timeout 0 1", "quillon-cli get: the time-out is a whole number of seconds"},
        {"time-out not a number", "list --timeout=soon", "not 'soon'"},
        {"time-out without value", "delete 1 --timeout", "quillon-cli delete: option --timeout needs a value"},
        {"split takes no time-out", "split --timeout 5 " + ty, "unknown option '--timeout'"},
        {"unknown option of get", "get -q 1", "quillon-cli get: unknown option -q"},
        {"list takes no numbers", "list 3", "list takes no arguments"},
        // Found before any connection is tried (no server listens here).
        {"get, not a list number", "get -a 127.0.0.1 x", "quillon-cli get: 'x' is not a list number"},
        {"parts, not a list number", "parts -a 127.0.0.1 0 1001", "quillon-cli parts: '0' is not a list number"},
        {"delete, not a list number", "delete -a 127.0.0.1 1 2x", "quillon-cli delete: '2x' is not a list number"},
    };
    for (const Case &c : cases) {
        CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        // One line naming the fault and where the usage is; nothing on standard output.
        EXPECT_EQ(countOf(r.err, "\n"), 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("; see quillon-cli help\n"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_FALSE(fileExists(ty + ".m2v")) << c.name;
    }
    for (const char *args : {"help", "--help", "split --help", "get -h"}) {
        CliRun help = run(args);
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_EQ(help.out.find("usage:"), 0u) << args;
        EXPECT_NE(help.out.find("split [-v LEVEL] [-t] [-j CHUNKS] [-l CHUNKS] [--mux mpg|mkv|ts|mp4] "
                                "[--encode h264|hevc [--crf N] [--preset NAME]] [--drop-es] [--post COMMAND "
                                "[--post-timeout SECONDS]] FILE.ty"),
                  std::string::npos)
            << args;
        EXPECT_NE(help.out.find("--timeout SECONDS"), std::string::npos) << args;
        EXPECT_NE(help.out.find("exit status: 0 when"), std::string::npos) << args;
        EXPECT_EQ(help.err, "") << args;
    }
}

TEST_F(CliTest, VersionIsTheProjectVersion)
{
    CliRun r = run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("quillon-cli ") + QUILLON_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_NE(run("help").out.find("--version"), std::string::npos);
}

TEST_F(CliTest, UnreadableInputNamesTheFile)
{
    // The space in the name checks that the path arrives as one argument and is reported whole.
    std::string missing = dir + "/no such.ty";
    CliRun r = run("split \"" + missing + "\"");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot open '" + missing + "'"), std::string::npos) << r.err;
    // The input is opened on trial before the split begins, so a missing file leaves no empty
    // outputs.
    EXPECT_FALSE(fileExists(missing + ".m2v"));
    EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, SplitsAFileWithTheGivenOptions)
{
    std::string ty = makeTy(12);
    CliRun r = run("split -t -v 1 -j 2 " + ty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fileExists(ty + ".m2v"));
    EXPECT_TRUE(fileExists(ty + ".m2a"));
    // The text file from -t holds lines that level 1 keeps off standard output, so the two are
    // checked separately.
    std::string log = readFile(ty + ".txt");
    // Two chunks of 131072 bytes are 262144.
    EXPECT_NE(log.find("Jumping 2 chunks into input (262144 total bytes)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\ncheckNumRecs: Number of Records:"), std::string::npos) << "level 1 reached the library";
    EXPECT_NE(log.find("Detected Tivo Type: DTivo\r\n"), std::string::npos);
    // Level 1: the pane (stdout here) gets the local-file lines and the forced ones only.
    EXPECT_EQ(r.out.find("Processing file: '" + ty + "'\r\n"), 0u) << r.out;
    // The same line was found in the text file above, so it was produced and only held back from
    // standard output.
    EXPECT_EQ(r.out.find("Detected Tivo Type"), std::string::npos);
    EXPECT_NE(r.out.find("Warning!!! Only final results"), std::string::npos);
    EXPECT_NE(r.out.find("\r\nDone with '" + ty + "'...\r\n"), std::string::npos);
    // Not a terminal: one progress line each, 12 chunks = 1.5 MiB.
    EXPECT_EQ(r.err.find("looping total = 1 mbytes ("), 0u) << r.err;
    EXPECT_EQ(countOf(r.err, "\n"), 1);

    // A second run finds the names taken and numbers its outputs; no text file without -t.
    CliRun again = run("split -l 3 " + ty);
    EXPECT_EQ(again.status, 0);
    // The first run's files are still there, so the new outputs get "-1" before their extension
    // and nothing is overwritten.
    EXPECT_TRUE(fileExists(ty + "-1.m2v"));
    EXPECT_FALSE(fileExists(ty + "-1.txt"));
    // Without -v the level is 0, and the detection line that level 1 held back is now on standard
    // output.
    EXPECT_NE(again.out.find("Detected Tivo Type: DTivo\r\n"), std::string::npos) << again.out;
}

} // namespace
