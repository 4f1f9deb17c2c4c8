// Jobs on the worker: the controls around a job, a second job while one runs, one job-done
// message per job, the job's own copies of its records, and closing the window meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection.h"
#include "download.h"
#include "layouts.h"
#include "main_dialog.h"
#include "scripted_server.h"
#include "shell_session.h"
#include "shell_texts.h"
#include "support/text.h"
#include "worker.h"

namespace {

constexpr size_t kChunk = 131072;

const char kTwoShows[] = "<Title>:<First Show><EpisodeTitle>:<One><TyStream>:</1001/1002>\n"
                         "<Title>:<Second Show><TyStream>:</2001>\n";

using quillontest::countOf;

size_t fileSize(const std::string &path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<size_t>(size);
}

// Opens a named pipe for writing and closes it: the reader blocked in its open goes on and
// then finds the end of the file. Waits (a while) for the reader to come.
bool releaseFifo(const std::string &path)
{
    for (int i = 0; i < 5000; ++i) {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        usleep(2000);
    }
    return false;
}

// A named pipe as a .ty file: a Process File job on it waits in its open until released.
// Released at the latest when the test ends, so that a failed check cannot leave the job
// (and the program's end) waiting.
class HeldFile {
public:
    explicit HeldFile(std::string path) : path_(std::move(path)) { made_ = mkfifo(path_.c_str(), 0600) == 0; }
    ~HeldFile()
    {
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    bool made() const { return made_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    bool made_;
};

const int kJobButtons[] = {kIdRefresh, kIdSelectAll, kIdGet, kIdGetParts, kIdParseFile, kIdClose};

class JobTest : public ShellTest {
public:
    void startInDir()
    {
        start();
        setText(kIdAddress, "127.0.0.1");
        setText(kIdFolder, dir);
    }
};

TEST_F(JobTest, ControlsAreDisabledForTheJobAndSecondJobsAreRefused)
{
    HeldFile held(dir + "/held 100%s.ty");
    ASSERT_TRUE(held.made());
    const std::string &fifo = held.path();
    startInDir();
    seedList(kTwoShows);
    memui::answerOpenFile({1, fifo, 0, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    EXPECT_NE(logText().find("\r\n\r\nProcessing already downloaded file: '" + fifo + "'\r\n"), std::string::npos);
    // The worker's first line; then it waits in the open until the pipe is released.
    ASSERT_TRUE(waitUntil([&] { return logText().find("Processing file: '" + fifo + "'") != std::string::npos; }));

    for (int id : kJobButtons)
        EXPECT_FALSE(memui::enabled(main, id)) << id;
    EXPECT_TRUE(memui::readOnly(main, kIdAddress));
    EXPECT_TRUE(memui::readOnly(main, kIdFolder));
    EXPECT_EQ(memui::typeText(main, kIdAddress, "x"), 0);
    for (int id : {kIdShowList, kIdClear, kIdDelete, kIdLogPane})
        EXPECT_TRUE(memui::enabled(main, id)) << id;
    EXPECT_FALSE(memui::clickButton(main, kIdGet));

    // The menu stays available; the job commands in it wait for the running job.
    memui::selectItems(main, kIdShowList, {0});
    size_t refusals = 0;
    for (int command : {kCmdGetSelected, kCmdGetParts, kCmdProcessFile, kCmdGetNew}) {
        ASSERT_TRUE(memui::chooseMenu(main, command)) << command;
        EXPECT_EQ(countOf(logText(), kTextJobRunning), ++refusals) << command;
    }
    EXPECT_EQ(memui::openFileRequests().size(), 1u);
    EXPECT_EQ(workerJob.jobText, fifo);
    // Everything else works meanwhile.
    EXPECT_TRUE(memui::chooseMenu(main, kCmdVSplitMode));
    EXPECT_EQ(downloadMode.load(), VSplit);
    EXPECT_TRUE(memui::clickButton(main, kIdClear));
    EXPECT_EQ(logText(), "");

    ASSERT_TRUE(releaseFifo(fifo));
    waitForJobsDone(1);
    for (int id : kJobButtons)
        EXPECT_TRUE(memui::enabled(main, id)) << id;
    EXPECT_FALSE(memui::readOnly(main, kIdAddress));
    EXPECT_FALSE(memui::readOnly(main, kIdFolder));
    EXPECT_NE(logText().find("Done with '" + fifo + "'"), std::string::npos) << logText();
}

TEST_F(JobTest, ProcessFileThatCannotBeOpenedStillEnds)
{
    startInDir();
    memui::answerOpenFile({1, dir + "/missing.ty", 0, ""});
    ASSERT_TRUE(memui::chooseMenu(main, kCmdProcessFile));
    waitForJobsDone(1);
    for (int id : kJobButtons)
        EXPECT_TRUE(memui::enabled(main, id)) << id;
}

TEST_F(JobTest, OpenDialogFailureIsShownAndStartsNothing)
{
    startInDir();
    memui::answerOpenFile({-1, "", 12290, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    std::vector<memui::MessageBoxRecord> boxes = memui::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error opening document. [12290]");
    EXPECT_EQ(boxes[0].owner, main);
    EXPECT_TRUE(boxes[0].defaultCaption);
    EXPECT_TRUE(memui::enabled(main, kIdGet));
    EXPECT_EQ(logText(), "Ready...\r\n");
}

TEST_F(JobTest, GetOfSeveralRecordingsSendsOneJobDone)
{
    startInDir();
    seedList(kTwoShows + std::string("<Title>:<Third Show><EpisodeTitle>:<Three><TyStream>:</3001>\n"));
    memui::selectItems(main, kIdShowList, {0, 2});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(1);
    std::string log = logText();
    // The folder had no final separator: the download adds one, into the folder.
    size_t first = log.find("\r\nName = '" + dir + "/First Show-One'\r\n");
    size_t third = log.find("\r\nName = '" + dir + "/Third Show-Three'\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, third);
    EXPECT_EQ(countOf(log, "Could not connect!\r\n"), 2u);
    EXPECT_EQ(log.find("Second Show"), std::string::npos);
    EXPECT_EQ(workerJob.recordCount, 2);
    EXPECT_EQ(workerJob.recordIndices[0], 0);
    EXPECT_EQ(workerJob.recordIndices[1], 2);
    EXPECT_EQ(workerJob.downloadFolder, dir + "/");
    memui::closeBox(main);
    waitForExit();
    EXPECT_EQ(memui::receivedCount(main, kMsgJobDone), 1);
}

TEST_F(JobTest, GetTakesTheFirst200SelectedRecordings)
{
    startInDir();
    std::string listing;
    for (int i = 0; i < 250; ++i)
        listing += "<Title>:<Show " + std::to_string(i) + "><TyStream>:</" + std::to_string(9000 + i) + ">\n";
    seedList(listing);
    ASSERT_TRUE(memui::clickButton(main, kIdSelectAll));
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(1);
    EXPECT_EQ(workerJob.recordCount, 200);
    EXPECT_EQ(workerJob.recordIndices[199], 199);
    std::string log = logText().substr(logText().size() > 20000 ? logText().size() - 20000 : 0);
    EXPECT_NE(log.find("Name = '" + dir + "/Show 199'"), std::string::npos);
    EXPECT_EQ(log.find("Show 200'"), std::string::npos);
}

// A refresh that empties the table while a Get runs: the job downloads from its own copies.
// The mode chosen meanwhile applies from the next job on.
TEST_F(JobTest, RefreshDuringGetLeavesTheJobItsRecords)
{
    Gate gate;
    std::atomic<int> streams{0};
    ScriptedServer server([&](const std::string &request, int connection) {
        // An empty listing; and a server without the resume request, which closes it
        // unanswered.
        if (request == "SHOWING" || request.compare(0, 9, "TYRESUME ") == 0)
            return;
        if (streams++ == 0)
            gate.wait();
        ScriptedServer::sendAll(connection, std::string(kChunk, 'q'));
    });
    ASSERT_TRUE(server.listening());
    startInDir();
    seedList(kTwoShows);
    memui::selectItems(main, kIdShowList, {0, 1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    ASSERT_TRUE(waitUntil([&] { return streams.load() == 1; }));

    ASSERT_TRUE(memui::chooseMenu(main, kCmdRefresh));
    EXPECT_TRUE(memui::items(main, kIdShowList).empty());
    EXPECT_EQ(showTable.count(), 0);
    ASSERT_TRUE(memui::chooseMenu(main, kCmdVSplitMode));
    gate.open();
    waitForJobsDone(1);

    // This server does not know the resume request, so each end check is answered by a
    // bare close.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"TYSTREAM 1001/1002", "SHOWING", "TYRESUME 131072 1001/1002",
                                                           "TYSTREAM 2001", "TYRESUME 131072 2001"}));
    EXPECT_EQ(readFile(dir + "/First Show-One.ty"), std::string(kChunk, 'q'));
    EXPECT_EQ(readFile(dir + "/Second Show.ty"), std::string(kChunk, 'q'));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Second Show.m2v"));
}

TEST_F(JobTest, ClosingDuringADownloadCutsItToWholeChunksAndStartsNoOther)
{
    std::atomic<bool> sent{false};
    ScriptedServer server([&](const std::string &, int connection) {
        ScriptedServer::sendAll(connection, std::string(kChunk + kChunk / 2, 'c'));
        sent = true;
        // Holds the stream open, as a server with more to send would.
        ScriptedServer::waitForClientEnd(connection);
    });
    ASSERT_TRUE(server.listening());
    startInDir();
    seedList(kTwoShows);
    memui::selectItems(main, kIdShowList, {0, 1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    std::string output = dir + "/First Show-One.ty.part";
    ASSERT_TRUE(waitUntil([&] { return sent.load() && fileSize(output) == kChunk; }));

    memui::closeBox(main);
    waitForExit();
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(readFile(output), std::string(kChunk, 'c'));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"TYSTREAM 1001/1002"}));
    EXPECT_FALSE(std::filesystem::exists(dir + "/Second Show.ty"));
    EXPECT_EQ(readIni(), "ADDR:127.0.0.1\nLDIR:" + dir + "\nMODE:TyStream\n");
}

// A short reply time-out for one test: a silent server costs the test a moment, not minutes.
class ShortReplyTimeout {
public:
    explicit ShortReplyTimeout(int ms) : saved_(replyTimeoutMs.load()) { replyTimeoutMs = ms; }
    ~ShortReplyTimeout() { replyTimeoutMs = saved_; }

private:
    int saved_;
};

constexpr int kShortTimeoutMs = 300;

// A server that accepts and never answers no longer holds the window's thread: Refresh and
// Delete end after the time-out, and the window goes on as after a failed connection.
TEST_F(JobTest, AStalledServerEndsRefreshAndDeleteAfterTheTimeOut)
{
    ShortReplyTimeout timeout(kShortTimeoutMs);
    std::atomic<bool> answering{false};
    ScriptedServer server([&](const std::string &request, int connection) {
        if (!answering.load()) {
            ScriptedServer::waitForClientEnd(connection);
            return;
        }
        if (request == "SHOWING")
            ScriptedServer::sendAll(connection, kTwoShows);
    });
    ASSERT_TRUE(server.listening());
    startInDir();

    ASSERT_TRUE(memui::clickButton(main, kIdRefresh));
    EXPECT_NE(logText().find("Getting NowShowing data...\r\nERROR: The server stopped answering.\r\n"
                             "Sorry.. Could not obtain the list.\r\n"),
              std::string::npos)
        << logText();
    EXPECT_TRUE(memui::items(main, kIdShowList).empty());

    seedList("<Title>:<First Show><EpisodeTitle>:<One><FSID>:<5001>\n<Title>:<Second Show><FSID>:<5002>\n");
    memui::selectItems(main, kIdShowList, {0, 1});
    ASSERT_TRUE(memui::clickButton(main, kIdDelete));
    // The first delete is not confirmed, so the second is not sent; the list is asked for again.
    EXPECT_NE(logText().find("Deleting 'First Show-One'... \r\nERROR: The server stopped answering.\r\n"),
              std::string::npos)
        << logText();
    EXPECT_NE(logText().find("Sorry.. Could not delete the show.\r\n"), std::string::npos) << logText();
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"SHOWING", "DELETE 5001", "SHOWING"}));
    for (int id : kJobButtons)
        EXPECT_TRUE(memui::enabled(main, id)) << id;

    // Usable: once the server answers, Refresh fills the list.
    answering = true;
    ASSERT_TRUE(memui::clickButton(main, kIdRefresh));
    EXPECT_EQ(memui::items(main, kIdShowList).size(), 2u) << logText();
}

// A download from a server that stops in the middle ends after the time-out with the whole
// chunks kept; the job ends, the controls come back and the window closes as usual.
TEST_F(JobTest, AStalledDownloadEndsAfterTheTimeOutAndTheWindowStaysUsable)
{
    ShortReplyTimeout timeout(kShortTimeoutMs);
    ScriptedServer server([&](const std::string &request, int connection) {
        if (request.compare(0, 9, "TYSTREAM ") != 0)
            return;
        ScriptedServer::sendAll(connection, std::string(kChunk + kChunk / 2, 's'));
        ScriptedServer::waitForClientEnd(connection);
    });
    ASSERT_TRUE(server.listening());
    startInDir();
    seedList(kTwoShows);
    memui::selectItems(main, kIdShowList, {0});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(1);
    for (int id : kJobButtons)
        EXPECT_TRUE(memui::enabled(main, id)) << id;
    std::string log = logText();
    EXPECT_NE(log.find("ERROR: The server stopped answering.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Download incomplete: 131072 bytes kept in '" + dir + "/First Show-One.ty.part'.\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(readFile(dir + "/First Show-One.ty.part"), std::string(kChunk, 's'));

    // A second job runs, and Close ends the program.
    memui::selectItems(main, kIdShowList, {1});
    ASSERT_TRUE(memui::clickButton(main, kIdGet));
    waitForJobsDone(2);
    EXPECT_EQ(readFile(dir + "/Second Show.ty.part"), std::string(kChunk, 's'));
    ASSERT_TRUE(memui::clickButton(main, kIdClose));
    waitForExit();
    EXPECT_EQ(exitCode(), 0);
}

TEST_F(JobTest, ClosingDuringProcessFileLetsItFinish)
{
    HeldFile held(dir + "/held.ty");
    ASSERT_TRUE(held.made());
    const std::string &fifo = held.path();
    startInDir();
    memui::answerOpenFile({1, fifo, 0, ""});
    ASSERT_TRUE(memui::clickButton(main, kIdParseFile));
    // The worker has taken the job once it reports on it.
    ASSERT_TRUE(waitUntil([&] { return logText().find("Processing file: '" + fifo + "'") != std::string::npos; }));
    memui::closeBox(main);
    EXPECT_FALSE(memui::isAlive(main));
    uiSleep(50);
    EXPECT_FALSE(programEnded()) << "the program ended under a running job";
    ASSERT_TRUE(releaseFifo(fifo));
    waitForExit();
    EXPECT_TRUE(std::filesystem::exists(fifo + ".m2v"));
}

TEST_F(JobTest, ClosingWhileIdleEndsTheWorkerWithinItsWait)
{
    start();
    EXPECT_EQ(workerJob.jobCode.load(), kJobIdle);
    memui::closeBox(main);
    // The close has written the preferences after its 25 ms wait for the worker.
    EXPECT_EQ(workerJob.jobCode.load(), kJobEnded);
    waitForExit();
}

} // namespace
