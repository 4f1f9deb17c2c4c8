// Get New and Abort: the archive job on the worker against a scripted server that lists two
// recordings and serves their streams (from an offset too, after the resume marker) and can
// hold one between two chunks; Abort of Get New, of a Get and of a local split; Close during
// Get New.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "layouts.h"
#include "main_dialog.h"
#include "program_entry.h"
#include "scripted_server.h"
#include "shell_session.h"
#include "shell_texts.h"
#include "support/text.h"
#include "worker.h"

namespace {

namespace fs = std::filesystem;
using quillontest::countOf;

constexpr size_t kChunk = 131072;

// Chunk i of a stream is filled with first + i, so that bytes from a wrong offset show.
std::string streamOf(char first, size_t chunks)
{
    std::string bytes;
    for (size_t i = 0; i < chunks; ++i)
        bytes += std::string(kChunk, static_cast<char>(first + i));
    return bytes;
}

const std::string kAlpha = streamOf('a', 8);
const std::string kBravo = streamOf('K', 4);
// Alpha's 8 chunks are 1 MiB: each chunk is 12%.
const char kListing[] = "<Title>:<Alpha><TyStream>:</1001><FSID>:<7001><TotalSize>:<1>\n"
                        "<Title>:<Bravo><EpisodeTitle>:<Two><TyStream>:</2001/2002><FSID>:<7002><TotalSize>:<1>\n";

// The listing and the two streams. With holdAfter, the first reply of Alpha's stream stops
// after that many chunks until letGo (at the latest when the server goes).
class ArchiveServer {
public:
    explicit ArchiveServer(int holdAfter = -1)
        : holdAfter_(holdAfter),
          server_([this](const std::string &request, int connection) { serve(request, connection); })
    {
    }
    ~ArchiveServer() { gate_.open(); }

    bool listening() const { return server_.listening(); }
    std::vector<std::string> requests() { return server_.requests(); }
    bool holding() const { return held_.load(); }
    void letGo() { gate_.open(); }

private:
    void serve(const std::string &request, int connection)
    {
        if (request == "SHOWING") {
            ScriptedServer::sendAll(connection, kListing);
            return;
        }
        std::string fsids;
        uint64_t offset = 0;
        if (request.compare(0, 9, "TYSTREAM ") == 0) {
            fsids = request.substr(9);
        } else {
            char list[64] = {};
            if (std::sscanf(request.c_str(), "TYRESUME %" SCNu64 " %63s", &offset, list) != 2)
                return;
            fsids = list;
            char marker[31];
            std::snprintf(marker, sizeof marker, "TYRESUME %020" PRIu64 "\n", offset);
            ScriptedServer::sendAll(connection, marker);
        }
        const std::string *bytes = fsids == "1001" ? &kAlpha : fsids == "2001/2002" ? &kBravo : nullptr;
        if (bytes == nullptr)
            return;
        for (size_t at = offset; at < bytes->size(); at += kChunk) {
            if (bytes == &kAlpha && holdAfter_ >= 0 && at == static_cast<size_t>(holdAfter_) * kChunk &&
                !held_.exchange(true))
                gate_.wait();
            if (!ScriptedServer::sendAll(connection, bytes->substr(at, kChunk)))
                return;
        }
    }

    int holdAfter_;
    std::atomic<bool> held_{false};
    Gate gate_;
    ScriptedServer server_;
};

const int kJobButtons[] = {kIdRefresh, kIdSelectAll, kIdGet, kIdGetParts, kIdParseFile, kIdClose};

class ArchiveJobTest : public ShellTest {
public:
    void startInDir()
    {
        start();
        setText(kIdAddress, "127.0.0.1");
        setText(kIdFolder, dir);
    }
    std::string file(const std::string &name) const { return dir + "/" + name; }
    bool statusIs(const std::string &status) const { return text(kIdStatusLine) == status; }
    void expectIdle() const
    {
        for (int id : kJobButtons)
            EXPECT_TRUE(memui::enabled(main, id)) << id;
        EXPECT_FALSE(memui::readOnly(main, kIdFolder));
        EXPECT_TRUE(memui::menuItem(main, kCmdAbort).grayed);
        EXPECT_FALSE(memui::menuItem(main, kCmdGetNew).grayed);
    }
};

TEST_F(ArchiveJobTest, GetNewArchivesTheListedRecordings)
{
    ArchiveServer server;
    ASSERT_TRUE(server.listening());
    startInDir();
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
    waitForJobsDone(1);
    // Each download asks, after the server's close, whether its stream ends there.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"SHOWING", "TYSTREAM 1001", "TYRESUME 1048576 1001",
                                                           "TYSTREAM 2001/2002", "TYRESUME 524288 2001/2002"}));
    EXPECT_TRUE(readFile(file("Alpha.ty")) == kAlpha);
    EXPECT_TRUE(readFile(file("Bravo-Two.ty")) == kBravo);
    for (const char *name : {"Alpha.ty.txt", "Bravo-Two.ty.txt"})
        EXPECT_TRUE(fs::exists(file(name))) << name;
    std::string index = readFile(file("quillon-archive.tsv"));
    EXPECT_NE(index.find("\n7001\t1001\tAlpha.ty\t1048576\t"), std::string::npos) << index;
    EXPECT_NE(index.find("\n7002\t2001/2002\tBravo-Two.ty\t524288\t"), std::string::npos) << index;
    EXPECT_FALSE(fs::exists(file("Alpha.ty.part")));
    std::string log = logText();
    EXPECT_NE(log.find("Archived: 'Alpha' as 'Alpha.ty'.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Sync: 2 listed, 2 archived now, 0 already archived, 0 failed.\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Aborted."), std::string::npos) << log;
    // The second recording: its 4 chunks are half of the listed MiB (the last percentage
    // shown is that of its last chunk).
    EXPECT_EQ(text(kIdStatusLine), "Recording 2 of 2: 50%");
    expectIdle();

    // Nothing new: a second run fetches no stream.
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
    waitForJobsDone(2);
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_NE(logText().find("Sync: 2 listed, 0 archived now, 2 already archived, 0 failed.\r\n"), std::string::npos);
}

// Abort while a download waits for its next chunk: the chunk comes, the job stops there,
// the .part stays, and the next Get New continues it from that chunk.
TEST_F(ArchiveJobTest, AbortKeepsThePartAndTheNextGetNewContinuesIt)
{
    ArchiveServer server(2);
    ASSERT_TRUE(server.listening());
    startInDir();
    seedList(kListing);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
    ASSERT_TRUE(waitUntil([&] { return server.holding() && statusIs("Recording 1 of 2: 25%"); })) << logText();

    for (int id : kJobButtons)
        EXPECT_FALSE(memui::enabled(main, id)) << id;
    EXPECT_FALSE(memui::menuItem(main, kCmdAbort).grayed);
    // Get New stays in the menu as the other job commands do, and waits for the running job.
    EXPECT_FALSE(memui::menuItem(main, kCmdGetNew).grayed);
    memui::selectItems(main, kIdShowList, {0});
    for (int command : {kCmdGetNew, kCmdGetSelected})
        ASSERT_TRUE(memui::chooseMenu(main, command));
    EXPECT_EQ(countOf(logText(), kTextJobRunning), 2u);

    ASSERT_TRUE(memui::chooseMenu(main, kCmdAbort));
    server.letGo();
    waitForJobsDone(1);
    std::string log = logText();
    EXPECT_EQ(countOf(log, "Aborted.\r\n"), 1u) << log;
    EXPECT_NE(log.find("FAILED: 'Alpha': aborted; the .part stays and the next sync continues it.\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(readFile(file("Alpha.ty.part")) == kAlpha.substr(0, 3 * kChunk));
    EXPECT_FALSE(fs::exists(file("Alpha.ty")));
    EXPECT_FALSE(fs::exists(file("Bravo-Two.ty")));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"SHOWING", "TYSTREAM 1001"}));
    expectIdle();

    memui::clickButton(main, kIdClear);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
    waitForJobsDone(2);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"SHOWING", "TYSTREAM 1001", "SHOWING", "TYRESUME 393216 1001",
                                        "TYRESUME 1048576 1001", "TYSTREAM 2001/2002", "TYRESUME 524288 2001/2002"}));
    EXPECT_TRUE(readFile(file("Alpha.ty")) == kAlpha);
    EXPECT_TRUE(readFile(file("Bravo-Two.ty")) == kBravo);
    EXPECT_FALSE(fs::exists(file("Alpha.ty.part")));
    EXPECT_NE(logText().find("Sync: 2 listed, 2 archived now, 0 already archived, 0 failed.\r\n"), std::string::npos)
        << logText();
    EXPECT_EQ(logText().find("Aborted."), std::string::npos);
    expectIdle();
}

// Abort of a Get: the download stops at the next chunk and no other starts; the next Get of
// the recording continues its .part.
TEST_F(ArchiveJobTest, AbortStopsAGetAfterTheChunkInFlight)
{
    ArchiveServer server(2);
    ASSERT_TRUE(server.listening());
    startInDir();
    seedList(kListing);
    memui::selectItems(main, kIdShowList, {0, 1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    ASSERT_TRUE(waitUntil([&] {
        return server.holding() && fs::exists(file("Alpha.ty.part")) &&
               fs::file_size(file("Alpha.ty.part")) == 2 * kChunk;
    }));
    ASSERT_TRUE(memui::chooseMenu(main, kCmdAbort));
    server.letGo();
    waitForJobsDone(1);
    EXPECT_EQ(countOf(logText(), "Aborted.\r\n"), 1u) << logText();
    EXPECT_TRUE(readFile(file("Alpha.ty.part")) == kAlpha.substr(0, 3 * kChunk));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"TYSTREAM 1001"}));
    expectIdle();

    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(2);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"TYSTREAM 1001", "TYRESUME 393216 1001", "TYRESUME 1048576 1001",
                                        "TYSTREAM 2001/2002", "TYRESUME 524288 2001/2002"}));
    EXPECT_TRUE(readFile(file("Alpha.ty")) == kAlpha);
    EXPECT_TRUE(readFile(file("Bravo-Two.ty")) == kBravo);
    EXPECT_EQ(countOf(logText(), "Aborted.\r\n"), 1u);
}

// Close during Get New aborts it as Abort does: the chunk in flight is kept and nothing more
// is asked for. A server that sends nothing more is cut after a short grace, the whole
// chunks kept. Either way the program ends promptly, the .part ready for the next run.
TEST_F(ArchiveJobTest, CloseDuringGetNewKeepsThePart)
{
    struct Case {
        bool chunkComes;
        size_t keptChunks;
    };
    for (const Case &c : {Case{true, 3}, Case{false, 2}}) {
        SCOPED_TRACE(c.chunkComes);
        ArchiveServer server(2);
        ASSERT_TRUE(server.listening());
        startInDir();
        ASSERT_TRUE(memui::chooseMenu(main, kCmdGetNew));
        ASSERT_TRUE(waitUntil([&] { return server.holding() && statusIs("Recording 1 of 2: 25%"); }));
        memui::closeBox(main);
        if (c.chunkComes)
            server.letGo();
        auto started = std::chrono::steady_clock::now();
        waitForExit();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kAbortGraceMs / 1000 + 2));
        if (!c.chunkComes)
            server.letGo();
        EXPECT_EQ(exitCode(), 0);
        EXPECT_TRUE(readFile(file("Alpha.ty.part")) == kAlpha.substr(0, c.keptChunks * kChunk));
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"SHOWING", "TYSTREAM 1001"}));
        EXPECT_FALSE(fs::exists(file("quillon-archive.tsv")));
        fs::remove(file("Alpha.ty.part"));
        prepareNextRun();
    }
}

// A named pipe as a .ty input whose writer stalls: it writes chunks of zeros, stops after
// holdAfter of them until goOn() (or end(), which closes its end: the input ends there), then
// writes on until the reader goes. Let go however the test ends.
class StallingWriter {
public:
    StallingWriter(std::string path, int holdAfter) : path_(std::move(path)), holdAfter_(holdAfter)
    {
        signal(SIGPIPE, SIG_IGN);
        made_ = mkfifo(path_.c_str(), 0600) == 0;
        if (made_)
            thread_ = std::thread([this] { run(); });
    }
    ~StallingWriter()
    {
        quit_ = true;
        gate_.open();
        // Out of its open, should the reader never have come.
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        if (thread_.joinable())
            thread_.join();
    }
    bool made() const { return made_; }
    const std::string &path() const { return path_; }
    int written() const { return written_.load(); }
    bool stalled() const { return written_.load() == holdAfter_; }
    void goOn() { gate_.open(); }
    void end()
    {
        ending_ = true;
        gate_.open();
    }

private:
    void run()
    {
        int fd = open(path_.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        const std::string chunk(kChunk, '\0');
        while (!quit_.load()) {
            if (written_.load() == holdAfter_)
                gate_.wait();
            if (ending_.load() || quit_.load())
                break;
            size_t done = 0;
            while (done < chunk.size()) {
                ssize_t n = write(fd, chunk.data() + done, chunk.size() - done);
                if (n <= 0) {
                    close(fd);
                    return;
                }
                done += static_cast<size_t>(n);
            }
            ++written_;
        }
        close(fd);
    }

    std::string path_;
    int holdAfter_;
    bool made_ = false;
    std::atomic<int> written_{0};
    std::atomic<bool> quit_{false};
    std::atomic<bool> ending_{false};
    Gate gate_;
    std::thread thread_;
};

// Starts the program and a Process File of the writer's pipe; true once the writer stalls.
bool processUntilStalled(ArchiveJobTest &test, const StallingWriter &writer)
{
    test.startInDir();
    memui::answerOpenFile({1, writer.path(), 0, ""});
    return writer.made() && memui::chooseMenu(test.main, kCmdProcessFile) &&
           waitUntil([&] { return writer.stalled(); });
}

// Abort during Process File stops the split at its next chunk, with no end of the input,
// and the job says it was aborted, not that it is done with the file.
TEST_F(ArchiveJobTest, AbortStopsAProcessFileAtTheNextChunk)
{
    std::string fifo = file("endless.ty");
    StallingWriter writer(fifo, 2);
    ASSERT_TRUE(processUntilStalled(*this, writer));
    EXPECT_FALSE(memui::menuItem(main, kCmdAbort).grayed);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdAbort));
    writer.goOn();
    waitForJobsDone(1, 5000);
    std::string log = logText();
    EXPECT_NE(log.find("\r\ntotal = "), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "Aborted.\r\n"), 1u) << log;
    EXPECT_EQ(log.find("Done with '"), std::string::npos) << log;
    EXPECT_LE(writer.written(), 4);
    EXPECT_TRUE(fs::exists(fifo + ".m2v"));
    expectIdle();
}

// Close during a Process File whose input stalls (not a connection the close can cut): the
// program waits a bounded time for the worker after the abort's grace, and ends once the
// worker does, or without it when the bound runs out. Either way the preferences are saved
// whole, and a worker left behind ends its job by itself once its input moves.
TEST_F(ArchiveJobTest, CloseWaitsABoundedTimeForAStalledWorker)
{
    using std::chrono::milliseconds;
    struct Case {
        const char *name;
        int goOnAfterMs; // the writer writes on this long after the close; -1: never
    };
    for (const Case &c : {Case{"comes back within the bound", 2000}, Case{"stays stalled", -1}}) {
        SCOPED_TRACE(c.name);
        // However the case ends, the worker is let go and ended before the next run.
        struct WorkerEnd {
            ~WorkerEnd()
            {
                waitUntil([] { return workerJob.jobCode.load() == kJobEnded; }, 10000);
            }
        } workerEnd;
        std::string fifo = file(std::string("stalled-") + (c.goOnAfterMs < 0 ? "never" : "back") + ".ty");
        StallingWriter writer(fifo, 2);
        ASSERT_TRUE(processUntilStalled(*this, writer));
        auto closed = std::chrono::steady_clock::now();
        memui::closeBox(main);
        if (c.goOnAfterMs >= 0) {
            std::this_thread::sleep_for(milliseconds(c.goOnAfterMs));
            writer.goOn();
        }
        const auto bound = milliseconds(kAbortGraceMs + kCloseWaitMs);
        bool ended = waitUntil([&] { return programEnded(); }, kAbortGraceMs + kCloseWaitMs + 4000);
        auto took = std::chrono::steady_clock::now() - closed;
        if (!ended)
            writer.end(); // so that the program can end after the failure
        waitForExit();
        ASSERT_TRUE(ended) << "the close waited on for the worker";
        EXPECT_EQ(exitCode(), 0);
        if (c.goOnAfterMs >= 0) {
            // The worker took the next chunk, stopped there and ended: the program with it.
            EXPECT_LT(took, bound);
            EXPECT_EQ(workerJob.jobCode.load(), kJobEnded);
            EXPECT_LE(writer.written(), 4);
            EXPECT_FALSE(programLeftWorker());
        } else {
            EXPECT_GE(took, bound - milliseconds(100));
            // The platform's entry point then ends the process without static destructors.
            EXPECT_TRUE(programLeftWorker());
            EXPECT_NE(workerJob.jobCode.load(), kJobEnded);
            // Its input ends: the worker finishes the job and itself, with no window left.
            writer.end();
            EXPECT_TRUE(waitUntil([] { return workerJob.jobCode.load() == kJobEnded; }, 10000));
        }
        EXPECT_NE(readIni().find(dir), std::string::npos) << readIni();
        EXPECT_TRUE(fs::exists(fifo + ".m2v"));
        prepareNextRun();
    }
}

} // namespace
