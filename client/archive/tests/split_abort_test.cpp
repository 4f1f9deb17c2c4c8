// The window's Abort during a sync's local split: the split stops at its next chunk, its
// outputs keep their .part names, the run stops, and the whole .ty stays archived as a
// failed split leaves it. And an Abort while the sync waits to ask for the list again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_messages.h"
#include "archive_sync.h"
#include "chunk_builder.h"
#include "connection.h"
#include "log_sink.h"
#include "loopback_server.h"
#include "net_messages.h"
#include "netns_guard.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

using quillontest::countOf;
using quillontest::readFile;

const char kListing[] = "<Title>:<Alpha><TyStream>:</1001><FSID>:<7001>\n"
                        "<Title>:<Bravo><TyStream>:</2001><FSID>:<7002>\n";

std::string recording(int chunks)
{
    Bytes bytes = recorderRecording(chunks);
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the log; sets the abort flag once the split reports its first MiB (only the split
// sends that status line, the downloads report through the sync's progress).
class AbortingSink : public LogSink {
public:
    explicit AbortingSink(std::atomic<bool> *abort) : abort_(abort) {}
    void logText(const char *text) override { log += text; }
    void statusText(const char *text) override
    {
        if (armed && std::string(text).compare(0, 22, "looping total = 1 mbyt") == 0)
            *abort_ = true;
    }
    std::string log;
    bool armed = true;

private:
    std::atomic<bool> *abort_;
};

TEST(SyncSplitAbort, StopsTheSplitAndKeepsItsOutputsUnderPartNames)
{
    REQUIRE_OWN_NETNS();
    ASSERT_EQ(socketLayerStart(), 0);
    // Long enough that a split which ignores the flag would finish it, whole.
    const std::string alpha = recording(24), bravo = recording(12);
    LoopbackServer server([&](int fd, const std::string &request) {
        if (request == "SHOWING")
            LoopbackServer::sendAll(fd, kListing);
        else
            LoopbackServer::answerStream(fd, request, request.find("1001") != std::string::npos ? alpha : bravo);
    });
    ASSERT_TRUE(server.listening());
    quillontest::TempDir dir;
    const std::string folder = dir.path() + "/";
    std::atomic<bool> abort{false};
    AbortingSink sink(&abort);
    SyncOptions options;
    options.sink = &sink;
    options.address = "127.0.0.1";
    options.folder = folder;
    options.split = true;
    options.abort = &abort;

    SyncResult result;
    EXPECT_EQ(runSync(options, &result), 1);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.archived, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(countOf(sink.log, std::string("FAILED: 'Alpha': ") + kReasonSplitAborted + ".\r\n"), 1u) << sink.log;
    EXPECT_EQ(countOf(sink.log, kTextAborted), 1u) << sink.log;
    // The .ty came whole and is the archive, indexed as after a failed split.
    EXPECT_TRUE(readFile(folder + "Alpha.ty") == alpha);
    EXPECT_NE(readFile(folder + "quillon-archive.tsv").find("\n7001\t1001\tAlpha.ty\t"), std::string::npos);
    // The split stopped at the chunk after the flag (its first MiB), under .part names.
    EXPECT_NE(sink.log.find("Minutes\r\ntotal = 1048576\r\n"), std::string::npos) << sink.log;
    EXPECT_TRUE(fs::exists(folder + "Alpha.m2v.part"));
    EXPECT_TRUE(fs::exists(folder + "Alpha.m2a.part"));
    EXPECT_FALSE(fs::exists(folder + "Alpha.m2v"));
    EXPECT_FALSE(fs::exists(folder + "Alpha.m2a"));
    // Nothing after it was asked for.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"SHOWING", "TYSTREAM 1001",
                                                           "TYRESUME " + std::to_string(alpha.size()) + " 1001"}));

    // The next run leaves Alpha as it is archived and splits Bravo to its end.
    abort = false;
    sink.armed = false;
    sink.log.clear();
    EXPECT_EQ(runSync(options, &result), 0) << sink.log;
    EXPECT_NE(sink.log.find("Already archived: 'Alpha' as 'Alpha.ty'.\r\n"), std::string::npos) << sink.log;
    EXPECT_NE(sink.log.find("Archived: 'Bravo' as 'Bravo.ty'.\r\n"), std::string::npos) << sink.log;
    EXPECT_TRUE(fs::exists(folder + "Bravo.m2v"));
    EXPECT_FALSE(fs::exists(folder + "Bravo.m2v.part"));
}

// Sets the abort flag when the run says it will try again.
class AbortAtRetrySink : public LogSink {
public:
    explicit AbortAtRetrySink(std::atomic<bool> *abort) : abort_(abort) {}
    void logText(const char *text) override
    {
        log += text;
        if (std::string(text).find("Trying again") != std::string::npos)
            *abort_ = true;
    }
    void statusText(const char *) override {}
    std::string log;

private:
    std::atomic<bool> *abort_;
};

TEST(SyncListingAbort, AnAbortBetweenListingTriesIsReportedAsOne)
{
    REQUIRE_OWN_NETNS();
    ASSERT_EQ(socketLayerStart(), 0);
    // Every listing comes empty: a failure that may pass, so the run waits to try again.
    LoopbackServer server([](int, const std::string &) {});
    ASSERT_TRUE(server.listening());
    quillontest::TempDir dir;
    std::atomic<bool> abort{false};
    AbortAtRetrySink sink(&abort);
    SyncOptions options;
    options.sink = &sink;
    options.address = "127.0.0.1";
    options.folder = dir.path() + "/";
    options.abort = &abort;

    SyncResult result;
    EXPECT_EQ(runSync(options, &result), 1);
    EXPECT_TRUE(result.aborted);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(countOf(sink.log, kTextAborted), 1u) << sink.log;
    EXPECT_EQ(server.requests(), std::vector<std::string>{"SHOWING"});
}

} // namespace
