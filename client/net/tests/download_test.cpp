// Downloads against a server on the loopback: what lands on disk, and what is logged.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "connection.h"
#include "demux_context.h"
#include "download.h"
#include "local_file.h"
#include "loopback_server.h"
#include "netns_guard.h"
#include "test_window.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using quillontest::readFile;
using quillontest::TempDir;

// The fixed seed gives the same bytes on each run, so a failure can be repeated; different seeds
// keep the tests' streams apart.
std::string randomBytes(size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(length, '\0');
    for (char &c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OWN_NETNS();
        ASSERT_EQ(socketLayerStart(), 0);
        record.title = "Nova";
        record.episodeTitle = "Stars";
        record.tyStream = "1234/1235";
        job.sink = &window;
        job.mode = TyStream;
        job.address = "127.0.0.1";
        job.downloadFolder = dir.path() + "/";
    }
    // Serves `stream` to every TYSTREAM, in pieces of the given sizes.
    void serve(const std::string &stream, std::vector<size_t> pieces = {1000, 70000, 3, 131072})
    {
        server = std::make_unique<LoopbackServer>([stream, pieces](int fd, const std::string &request) {
            if (request.compare(0, 9, "TYRESUME ") == 0)
                LoopbackServer::answerStream(fd, request, stream);
            else
                LoopbackServer::sendInPieces(fd, stream, pieces);
        });
        ASSERT_TRUE(server->listening());
    }
    std::string path(const std::string &name) const { return dir.path() + "/" + name; }

    TempDir dir;
    TestWindow window;
    ShowRecord record;
    DownloadJob job;
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(Download, TyStreamStoresTheStreamAsReceived)
{
    const std::string stream = randomBytes(9 * kTyChunkSize, 1);
    serve(stream);
    EXPECT_EQ(downloadRecording(record, job), 0);

    // After the close on a chunk boundary, the server confirms that the stream ends there.
    EXPECT_EQ(server->requests(), (std::vector<std::string>{"TYSTREAM 1234/1235", "TYRESUME 1179648 1234/1235"}));
    EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == stream);
    std::vector<std::string> logs = window.logs();
    ASSERT_EQ(logs.size(), 8u);
    EXPECT_EQ(logs[0], "\r\nName = '" + path("Nova-Stars") + "'\r\n");
    EXPECT_EQ(logs[1], "\tfsIDs = '1234/1235'\r\n");
    EXPECT_EQ(logs[2], "\tTivo Address = '127.0.0.1'\r\n");
    EXPECT_EQ(logs[3], "\tConnected...\r\n");
    EXPECT_EQ(logs[4], "\tcmd => 'TYSTREAM 1234/1235'\r\n");
    EXPECT_TRUE(std::regex_match(logs[5], std::regex("\r\n\tDiffTime = [0-9]+\\.[0-9]{6} \\([0-9]+\\) == "
                                                     "[0-9]+\\.[0-9]{6} Minutes\r\n")))
        << logs[5];
    EXPECT_EQ(logs[6], "\ttotal = 1179648\r\n");
    EXPECT_EQ(logs[7], "\tSaved as '" + path("Nova-Stars.ty") + "'.\r\n");
    // Finished: nothing of the work in progress is left.
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty.part")));
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty.part.info")));
    // The status line moves once per mebibyte, not per receive.
    ASSERT_EQ(window.statusLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(window.statusLines[0], std::regex("looping total = 1 mbytes \\([0-9]+ seconds\\)")));
}

TEST_F(Download, OnlyWholeChunksReachTheFile)
{
    // A stream torn inside a chunk did not reach its end: the whole chunks are kept under
    // the .part name, and the download is not reported as received.
    const std::string stream = randomBytes(3 * kTyChunkSize + 5000, 2);
    serve(stream);
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty")));
    EXPECT_TRUE(readFile(path("Nova-Stars.ty.part")) == stream.substr(0, 3 * kTyChunkSize));
    EXPECT_NE(window.logPane.find("\tDropped the last 5000 bytes: not a whole chunk.\r\n"), std::string::npos);
    EXPECT_NE(window.logPane.find("ERROR: Download incomplete: 393216 bytes kept in '" + path("Nova-Stars.ty.part") +
                                  "'.\r\n\tA later Get of this recording continues from there.\r\n"),
              std::string::npos);
    EXPECT_EQ(window.logPane.find("\ttotal = "), std::string::npos);
}

TEST_F(Download, TakenNamesGetANumber)
{
    serve(randomBytes(kTyChunkSize, 3));
    // The same recording three times: the first takes the plain name, and the search for a free
    // one then counts up from 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(downloadRecording(record, job), 0);
    for (const char *name : {"Nova-Stars.ty", "Nova-Stars-1.ty", "Nova-Stars-2.ty"})
        EXPECT_EQ(fs::file_size(path(name)), kTyChunkSize) << name;
}

TEST_F(Download, GetPartsAsksForTheChosenFsids)
{
    serve(randomBytes(kTyChunkSize, 4));
    job.fsidList = "1235";
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_EQ(server->requests(), (std::vector<std::string>{"TYSTREAM 1235", "TYRESUME 131072 1235"}));
    EXPECT_NE(window.logPane.find("\tfsIDs = '1235'\r\n"), std::string::npos);
}

TEST_F(Download, ARecordWithoutStreamIsRefusedBeforeConnecting)
{
    // The server is running, so the empty request list shows that the refusal came before any
    // connection.
    serve("");
    record.tyStream.reset();
    // Without an episode title the message names the recording as 'Nova' alone.
    record.episodeTitle.reset();
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_EQ(server->requests(), std::vector<std::string>{});
    EXPECT_EQ(window.logs().back(), "ERROR: 'Nova' has no stream list (TyStream); it is not downloaded.\r\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Download, TitlesCannotLeaveTheFolder)
{
    serve(randomBytes(kTyChunkSize, 5));
    record.title = "../../A: B?";
    record.episodeTitle = "C*/..";
    EXPECT_EQ(downloadRecording(record, job), 0);
    // The leading dots become '-' too: no hidden file.
    EXPECT_EQ(fs::file_size(path("---..-A- B--C--...ty")), kTyChunkSize);
    std::vector<std::string> inFolder;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        inFolder.push_back(entry.path().filename().string());
    EXPECT_EQ(inFolder, std::vector<std::string>{"---..-A- B--C--...ty"});
}

TEST_F(Download, NoServerAndNoFolderEndOnlyThatRecording)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Could not connect the socket!\n");
    EXPECT_EQ(window.logs().back(), "Could not connect!\r\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));

    serve(randomBytes(kTyChunkSize, 6));
    window = TestWindow();
    job.downloadFolder = dir.path() + "/missing/";
    testing::internal::CaptureStdout();
    EXPECT_EQ(downloadRecording(record, job), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Failed to open file " + dir.path() + "/missing/Nova-Stars.ty.part: No such file or directory\n");
    EXPECT_EQ(window.logs().back(), "Could not open an output file!\r\n");
    // The connection is dropped before any request goes out.
    EXPECT_EQ(server->waitForRequests(1), std::vector<std::string>{""});

    job.downloadFolder = dir.path() + "/";
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_EQ(fs::file_size(path("Nova-Stars.ty")), kTyChunkSize);
}

TEST_F(Download, SplitOutputsThatCannotBeCreatedFailBeforeTheRequest)
{
    serve(randomBytes(2 * kTyChunkSize, 10));
    job.mode = VSplit;
    job.downloadFolder = dir.path() + "/missing/";
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_EQ(window.logs().back(), "Could not open an output file!\r\n");
    EXPECT_EQ(window.logPane.find("cmd =>"), std::string::npos);
    EXPECT_EQ(window.logPane.find("total"), std::string::npos);
    EXPECT_EQ(server->waitForRequests(1), (std::vector<std::string>{""}));
}

TEST_F(Download, ASplitNeverReplacesAFileAndFinishesUnderFreeNames)
{
    // Names taken by someone else's files: a .part name at the start, a final name at the end.
    serve(randomBytes(2 * kTyChunkSize, 10));
    job.mode = VSplit;
    ASSERT_TRUE(quillontest::writeFile(path("Nova-Stars.m2a.part"), "theirs"));
    ASSERT_TRUE(quillontest::writeFile(path("Nova-Stars-2.m2a"), "theirs too"));
    fs::create_directory(path("Nova-Stars.txt"));
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_EQ(readFile(path("Nova-Stars.m2a.part")), "theirs");
    EXPECT_EQ(readFile(path("Nova-Stars-2.m2a")), "theirs too");
    // Written as Nova-Stars-1.*.part, finished as Nova-Stars-1 (-0 is taken by the .txt folder).
    EXPECT_TRUE(fs::exists(path("Nova-Stars-1.m2v")));
    EXPECT_TRUE(fs::exists(path("Nova-Stars-1.m2a")));
    EXPECT_FALSE(fs::exists(path("Nova-Stars-1.m2v.part")));
    EXPECT_NE(window.logPane.find("\tSaved as '" + path("Nova-Stars-1.m2v") + "'.\r\n"), std::string::npos);
}

TEST_F(Download, ASplitWhoseTextOutputFailsIsNotReportedAsReceived)
{
    // The .txt counts as the other outputs do: one that cannot be made stops the download
    // before the request, one whose writes fail leaves the download incomplete.
    serve(randomBytes(2 * kTyChunkSize, 12));
    job.mode = VSplit;
    DemuxOptions options;
    options.makeTxtFiles = true;
    options.verboseLevel = 1; // every chunk leaves a line in the .txt
    job.demuxOptions = &options;
    // A folder that cannot take files: read-only for everyone but root, so a bind mount.
    fs::create_directory(path("ro"));
    if (::mount(dir.path().c_str(), path("ro").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, path("ro").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
    job.downloadFolder = path("ro") + "/";
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_EQ(window.logs().back(), "Could not open an output file!\r\n");
    EXPECT_EQ(window.logPane.find("cmd =>"), std::string::npos);
    ::umount(path("ro").c_str());

    // The .txt alone fills a small disk: its failed writes leave the download incomplete.
    fs::create_directory(path("small"));
    if (::mount("quillon-small", path("small").c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    server.reset();
    serve(randomBytes(64 * kTyChunkSize, 12));
    job.downloadFolder = path("small") + "/";
    window = TestWindow();
    EXPECT_EQ(downloadRecording(record, job), -1);
    EXPECT_NE(window.logPane.find("Writing the output file '" + path("small") +
                                  "/Nova-Stars.txt.part' failed; it is incomplete.\r\n"),
              std::string::npos)
        << window.logPane;
    EXPECT_NE(window.logPane.find("ERROR: Download incomplete: the outputs hold only what was split before.\r\n"
                                  "\tThe .part files stay; a VSplit download starts again from the beginning.\r\n"),
              std::string::npos);
    EXPECT_EQ(window.logPane.find("\ttotal = "), std::string::npos);
    EXPECT_FALSE(fs::exists(path("small") + "/Nova-Stars.txt"));
    ::umount(path("small").c_str());
}

TEST_F(Download, ALongTitleIsShortenedToAName)
{
    const std::string stream = randomBytes(kTyChunkSize, 11);
    serve(stream);
    // The name of 300 letters plus "-Stars" is cut to 200 bytes before ".ty" is added, so the
    // episode title is lost.
    record.title = std::string(300, 'N');
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_TRUE(readFile(path(std::string(200, 'N') + ".ty")) == stream);
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_TRUE(readFile(path(std::string(200, 'N') + "-1.ty")) == stream);
}

// A server that dies part way: by an orderly close or by a reset.
class ServerDies : public Download, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerDies, WholeChunksAreKeptAndTheNextGetContinuesThem)
{
    const bool reset = GetParam();
    const std::string stream = randomBytes(3 * kTyChunkSize, 7);
    const size_t cutAt = 2 * kTyChunkSize + 40000;
    int served = 0;
    server = std::make_unique<LoopbackServer>([&](int fd, const std::string &request) {
        if (served++ == 0) {
            LoopbackServer::sendAll(fd, stream.data(), cutAt);
            if (reset)
                LoopbackServer::resetOnClose(fd);
            return;
        }
        LoopbackServer::answerStream(fd, request, stream);
    });
    ASSERT_TRUE(server->listening());
    int first = downloadRecording(record, job);
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty")));
    std::string kept = readFile(path("Nova-Stars.ty.part"));
    if (reset) {
        // A reset may also throw away bytes still in flight: whole chunks of what did arrive.
        EXPECT_EQ(first, -1);
        EXPECT_EQ(kept.size() % kTyChunkSize, 0u);
        EXPECT_LE(kept.size(), 2 * kTyChunkSize);
        EXPECT_TRUE(kept == stream.substr(0, kept.size()));
        EXPECT_NE(window.logPane.find("ERROR: The connection broke off; the download stops here.\r\n"),
                  std::string::npos);
        EXPECT_NE(window.logPane.find("ERROR: Download incomplete: " + std::to_string(kept.size()) +
                                      " bytes kept in '" + path("Nova-Stars.ty.part") + "'.\r\n"),
                  std::string::npos);
    } else {
        EXPECT_TRUE(kept == stream.substr(0, 2 * kTyChunkSize));
        EXPECT_NE(window.logPane.find("\tDropped the last 40000 bytes: not a whole chunk.\r\n"), std::string::npos);
    }
    window = TestWindow();
    DownloadOutcome outcome;
    EXPECT_EQ(downloadRecording(record, job, &outcome), 0);
    EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == stream);
    EXPECT_EQ(outcome.resumedAt, kept.size());
    EXPECT_EQ(outcome.received, stream.size() - kept.size());
    std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], kept.empty() ? std::string("TYSTREAM 1234/1235")
                                        : "TYRESUME " + std::to_string(kept.size()) + " 1234/1235");
    EXPECT_EQ(requests[2], "TYRESUME " + std::to_string(stream.size()) + " 1234/1235");
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty.part")));
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty.part.info")));
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerDies, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? std::string("Reset") : std::string("Closed");
                         });

TEST_F(Download, AFullDiskEndsTheDownloadAndIsNeverReportedAsReceived)
{
    // A small tmpfs of our own needs a mount namespace (the test runs under unshare -m).
    fs::create_directory(path("small"));
    if (::mount("quillon-small", path("small").c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string stream = randomBytes(8 * kTyChunkSize, 8);
    serve(stream);
    job.downloadFolder = path("small") + "/";
    EXPECT_EQ(downloadRecording(record, job), -1);
    std::string tyName = path("small") + "/Nova-Stars.ty.part";
    std::string kept = readFile(tyName);
    EXPECT_EQ(kept.size() % kTyChunkSize, 0u);
    EXPECT_LT(kept.size(), stream.size());
    EXPECT_TRUE(kept == stream.substr(0, kept.size()));
    EXPECT_NE(window.logPane.find("ERROR: Could not write to '" + tyName +
                                  "': No space left on device; the download "
                                  "stops here.\r\n"),
              std::string::npos);
    EXPECT_NE(window.logPane.find("ERROR: Download incomplete: " + std::to_string(kept.size()) + " bytes kept in '" +
                                  tyName + "'.\r\n"),
              std::string::npos);
    EXPECT_EQ(window.logPane.find("\ttotal = "), std::string::npos);

    // The next recording of the job goes on.
    job.downloadFolder = dir.path() + "/";
    window = TestWindow();
    EXPECT_EQ(downloadRecording(record, job), 0);
    EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == stream);
    ::umount(path("small").c_str());
}

TEST_F(Download, VSplitGivesWhatSplittingTheTyFileGives)
{
    // Whatever the chunks hold, a VSplit download and splitting the stored .ty agree.
    const std::string stream = randomBytes(4 * kTyChunkSize, 9);
    serve(stream);
    job.mode = VSplit;
    EXPECT_EQ(downloadRecording(record, job), 0);
    std::string tyCopy = path("copy.ty");
    {
        // The stream object is a temporary, closed at the end of the statement, so the file is
        // complete before it is split.
        std::ofstream(tyCopy, std::ios::binary) << stream;
    }
    TestWindow local;
    DemuxOptions defaults; // as the job has
    processLocalFile(tyCopy.c_str(), &local, defaults);
    // The local split appends its extensions to the whole input name, giving copy.ty.m2v and
    // copy.ty.m2a.
    EXPECT_TRUE(readFile(path("Nova-Stars.m2v")) == readFile(tyCopy + ".m2v"));
    EXPECT_TRUE(readFile(path("Nova-Stars.m2a")) == readFile(tyCopy + ".m2a"));
    // Equal contents do not prove that a file was made, so its existence is checked separately.
    EXPECT_TRUE(fs::exists(path("Nova-Stars.m2v")));
    // Counts the bytes received, four chunks of 131072, not the size of the split outputs.
    EXPECT_NE(window.logPane.find("\ttotal = 524288\r\n"), std::string::npos);
}

TEST(DiffTime, SecondsCarryTheSinglePrecisionFactor)
{
    TestWindow window;
    // 0.001 in single precision is slightly above a thousandth, so 65000 ms gives 65.000003
    // seconds, and a sixtieth of that is 1.083333 minutes; with double precision it would print
    // 65.000000.
    logDiffTime(&window, 65000);
    logDiffTime(&window, 0);
    std::vector<std::string> expected = {"\r\n\tDiffTime = 65.000003 (65000) == 1.083333 Minutes\r\n",
                                         "\r\n\tDiffTime = 0.000000 (0) == 0.000000 Minutes\r\n"};
    EXPECT_EQ(window.logs(), expected);
}

} // namespace
