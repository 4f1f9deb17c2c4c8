// A TyStream download that continues the .part this client left: the resume request, the
// servers that do not know it or answer it wrongly, and the .part files that are not ours.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "download.h"
#include "loopback_server.h"
#include "net_messages.h"
#include "netns_guard.h"
#include "part_file.h"
#include "resume_request.h"
#include "test_window.h"
#include "ty_chunk.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

using quillontest::countOf;
using quillontest::readFile;
using quillontest::writeFile;

std::string stream(size_t chunks)
{
    std::string out(chunks * kTyChunkSize, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 13 + i / 5000) & 0xFF);
    return out;
}

const std::string kFsids = "1234/1235";
const std::string kStream = stream(6);

// What the folder holds before the download.
struct Before {
    std::string partBytes; // Nova-Stars.ty.part ("" with hasPart false: none)
    bool hasPart = false;
    std::string companionFsids; // the fsid list our companion names; "" with hasCompanion false
    bool hasCompanion = false;
};

enum class Answer { Resumes, OldServer, WrongOffset, TornMarker };

struct ResumeCase {
    const char *name;
    Before before;
    Answer answer;
    int result;
    std::vector<std::string> requests;
    std::vector<std::string> logged; // each exactly once
    // The .part we started from stays exactly as it was, and the download takes another name.
    bool partUntouched;
};

std::vector<ResumeCase> resumeCases()
{
    const std::string two = kStream.substr(0, 2 * kTyChunkSize);
    const std::string resume2 = "TYRESUME 262144 " + kFsids;
    const std::string whole = "TYSTREAM " + kFsids;
    // After the close, the question whether the stream ends there.
    const std::string end = "TYRESUME 786432 " + kFsids;
    return {
        {"ContinuesOurPart",
         {two, true, kFsids, true},
         Answer::Resumes,
         0,
         {resume2, end},
         {"\tContinuing 'DIR/Nova-Stars.ty.part' from byte 262144.\r\n", "\ttotal = 786432\r\n"},
         false},
        {"CutsAPieceOfAChunkFirst",
         {kStream.substr(0, 3 * kTyChunkSize + 777), true, kFsids, true},
         Answer::Resumes,
         0,
         {"TYRESUME 393216 " + kFsids, end},
         {"\tContinuing 'DIR/Nova-Stars.ty.part' from byte 393216.\r\n"},
         false},
        {"AWholePartNeedsOnlyTheMarker",
         {kStream, true, kFsids, true},
         Answer::Resumes,
         0,
         {"TYRESUME 786432 " + kFsids},
         {"\ttotal = 786432\r\n"},
         false},
        {"OurCompanionWithoutAPartStartsFresh", {"", false, kFsids, true}, Answer::Resumes, 0, {whole, end}, {}, false},
        {"AServerWithoutTheRequestSendsItAllAgain",
         {two, true, kFsids, true},
         Answer::OldServer,
         0,
         {resume2, whole},
         {kTextNoResume},
         false},
        {"AWrongMarkerAddsNothing",
         {two, true, kFsids, true},
         Answer::WrongOffset,
         -1,
         {resume2},
         {"ERROR: The server did not confirm the resume from byte 262144; nothing is added to "
          "'DIR/Nova-Stars.ty.part'.\r\n"},
         true},
        {"ATornMarkerAddsNothing",
         {two, true, kFsids, true},
         Answer::TornMarker,
         -1,
         {resume2},
         {"ERROR: The server did not confirm the resume from byte 262144; nothing is added to "
          "'DIR/Nova-Stars.ty.part'.\r\n"},
         true},
        {"AForeignPartIsLeftAlone", {two, true, "", false}, Answer::Resumes, 0, {whole, end}, {}, true},
        {"APartForOtherFsidsIsLeftAlone", {two, true, "1234", true}, Answer::Resumes, 0, {whole, end}, {}, true},
    };
}

class Resume : public ::testing::TestWithParam<ResumeCase> {
protected:
    void SetUp() override
    {
        REQUIRE_OWN_NETNS();
        ASSERT_EQ(socketLayerStart(), 0);
        record.title = "Nova";
        record.episodeTitle = "Stars";
        record.tyStream = kFsids;
        job.sink = &window;
        job.mode = TyStream;
        job.address = "127.0.0.1";
        job.downloadFolder = dir.path() + "/";
    }
    std::string path(const std::string &name) const { return dir.path() + "/" + name; }

    quillontest::TempDir dir;
    TestWindow window;
    ShowRecord record;
    DownloadJob job;
};

TEST_P(Resume, GivesTheWholeStreamOrLeavesThePartAsItWas)
{
    const ResumeCase &c = GetParam();
    const std::string part = path("Nova-Stars.ty.part");
    const std::string companion = part + ".info";
    if (c.before.hasPart) {
        ASSERT_TRUE(writeFile(part, c.before.partBytes));
    }
    if (c.before.hasCompanion) {
        ASSERT_TRUE(writeFile(companion, companionText(c.before.companionFsids)));
    }
    const std::string companionBefore = c.before.hasCompanion ? readFile(companion) : "";

    Answer answer = c.answer;
    LoopbackServer server([answer](int fd, const std::string &request) {
        bool resume = request.compare(0, 9, "TYRESUME ") == 0;
        if (resume && answer == Answer::WrongOffset) {
            LoopbackServer::sendAll(fd, resumeMarker(0) + kStream);
        } else if (resume && answer == Answer::TornMarker) {
            LoopbackServer::sendAll(fd, "TYRESUME 0000");
        } else {
            LoopbackServer::answerStream(fd, request, kStream, answer != Answer::OldServer);
        }
    });
    ASSERT_TRUE(server.listening());

    DownloadOutcome outcome;
    EXPECT_EQ(downloadRecording(record, job, &outcome), c.result);
    EXPECT_EQ(server.waitForRequests(c.requests.size()), c.requests);
    for (const std::string &text : c.logged)
        EXPECT_EQ(countOf(window.logPane, quillontest::replaceAll(text, "DIR", dir.path())), 1u) << text << "\n"
                                                                                                 << window.logPane;

    if (c.partUntouched) {
        EXPECT_TRUE(readFile(part) == c.before.partBytes);
        EXPECT_EQ(fs::exists(companion), c.before.hasCompanion);
        if (c.before.hasCompanion) {
            EXPECT_EQ(readFile(companion), companionBefore);
        }
    }
    if (c.result == 0) {
        // Byte for byte what one uninterrupted download gives, under the final name.
        EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == kStream);
        EXPECT_EQ(outcome.end, DownloadEnd::Done);
        EXPECT_EQ(outcome.finalName, path("Nova-Stars.ty"));
        if (!c.partUntouched) {
            EXPECT_FALSE(fs::exists(part));
            EXPECT_FALSE(fs::exists(companion));
        } else {
            // The download went under the next free .part name, and finished.
            EXPECT_FALSE(fs::exists(path("Nova-Stars-1.ty.part")));
            EXPECT_FALSE(fs::exists(path("Nova-Stars-1.ty.part.info")));
        }
    } else {
        EXPECT_EQ(outcome.end, DownloadEnd::Failed);
        EXPECT_FALSE(fs::exists(path("Nova-Stars.ty")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Resume, ::testing::ValuesIn(resumeCases()),
                         [](const ::testing::TestParamInfo<ResumeCase> &param) {
                             return std::string(param.param.name);
                         });

class AbortedDownload : public Resume {};

TEST_F(AbortedDownload, StopsAtTheNextChunkAndTheNextGetContinues)
{
    LoopbackServer server(
        [](int fd, const std::string &request) { LoopbackServer::answerStream(fd, request, kStream); });
    ASSERT_TRUE(server.listening());
    std::atomic<bool> abort{false};
    bool armed = true;
    std::vector<uint64_t> seen;
    job.abort = &abort;
    job.progress = [&](uint64_t stored) {
        seen.push_back(stored);
        if (armed && stored >= 2 * kTyChunkSize)
            abort = true;
    };
    DownloadOutcome outcome;
    EXPECT_EQ(downloadRecording(record, job, &outcome), -1);
    EXPECT_EQ(outcome.end, DownloadEnd::Aborted);
    EXPECT_EQ(seen, (std::vector<uint64_t>{kTyChunkSize, 2 * kTyChunkSize}));
    EXPECT_TRUE(readFile(path("Nova-Stars.ty.part")) == kStream.substr(0, 2 * kTyChunkSize));
    // The progress callback takes the place of the status line.
    EXPECT_TRUE(window.statusLines.empty());

    abort = false;
    armed = false;
    seen.clear();
    EXPECT_EQ(downloadRecording(record, job, &outcome), 0) << window.logPane;
    EXPECT_EQ(outcome.resumedAt, 2 * kTyChunkSize);
    EXPECT_EQ(seen.front(), 3 * kTyChunkSize);
    EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == kStream);
}

TEST_F(AbortedDownload, AServerGoneAfterAChunkBoundaryLeavesAPartTheNextGetCompletes)
{
    // Killed after its third chunk: an orderly close, and no server to confirm the end.
    auto server = std::make_unique<LoopbackServer>(
        [](int fd, const std::string &) { LoopbackServer::sendAll(fd, kStream.substr(0, 3 * kTyChunkSize)); });
    ASSERT_TRUE(server->listening());
    job.progress = [&](uint64_t stored) {
        if (stored == 3 * kTyChunkSize)
            server.reset();
    };
    DownloadOutcome outcome;
    EXPECT_EQ(downloadRecording(record, job, &outcome), -1);
    EXPECT_EQ(outcome.end, DownloadEnd::MayPass);
    EXPECT_EQ(countOf(window.logPane, kTextEndUnconfirmed), 1u) << window.logPane;
    EXPECT_EQ(countOf(window.logPane, kTextPartContinues), 1u) << window.logPane;
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty")));
    EXPECT_TRUE(readFile(path("Nova-Stars.ty.part")) == kStream.substr(0, 3 * kTyChunkSize));

    // The server is back: the next Get asks only for the rest, and confirms its end.
    job.progress = nullptr;
    LoopbackServer back([](int fd, const std::string &request) { LoopbackServer::answerStream(fd, request, kStream); });
    ASSERT_TRUE(back.listening());
    EXPECT_EQ(downloadRecording(record, job, &outcome), 0);
    EXPECT_EQ(outcome.resumedAt, 3 * kTyChunkSize);
    EXPECT_EQ(outcome.received, kStream.size() - 3 * kTyChunkSize);
    EXPECT_EQ(back.requests(), (std::vector<std::string>{"TYRESUME 393216 " + kFsids, "TYRESUME 786432 " + kFsids}));
    EXPECT_TRUE(readFile(path("Nova-Stars.ty")) == kStream);
    EXPECT_FALSE(fs::exists(path("Nova-Stars.ty.part")));
}

TEST(ResumeMarker, IsThirtyBytesAndMatchesOnlyItsOffset)
{
    EXPECT_EQ(resumeMarker(262144), "TYRESUME 00000000000000262144\n");
    EXPECT_EQ(resumeMarker(18446744073709551615ull), "TYRESUME 18446744073709551615\n");
    EXPECT_EQ(resumeRequest(262144, "1234/1235"), "TYRESUME 262144 1234/1235");
    const std::string marker = resumeMarker(131072);
    EXPECT_TRUE(isResumeMarker(marker.data(), marker.size(), 131072));
    EXPECT_FALSE(isResumeMarker(marker.data(), marker.size(), 262144));
    EXPECT_FALSE(isResumeMarker(marker.data(), marker.size() - 1, 131072));
}

} // namespace
