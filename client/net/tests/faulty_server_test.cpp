// The list, the deletes and the downloads against servers that let the client down: a
// stream torn in a chunk or empty, a reset, silence, an unconfirmed delete, a broken or
// endless listing, records that lack a field. Whatever the server does, a failure is never
// reported as a success, nothing waits for good, and what is kept is whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "download.h"
#include "loopback_server.h"
#include "net_messages.h"
#include "netns_guard.h"
#include "resume_request.h"
#include "show_list.h"
#include "test_window.h"
#include "ty_chunk.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

using quillontest::countOf;
using quillontest::replaceAll;
using quillontest::TempDir;

// Small, so that silence costs the test little; far above any loopback delay.
constexpr int kTestTimeoutMs = 300;

// Picks the client call a row drives: downloadRecording for the two Get values, fetchShowList for
// List, and fetchShowList followed by deleteShows for Delete. It also decides whether the closing
// checks look at files or at the table.
enum class Operation { GetTy, GetSplit, List, Delete };

using Handler = std::function<void(int fd, const std::string &request)>;

// Gives `count` chunks of 131072 bytes; a fraction tears the last one, so 1.5 yields 196608 bytes.
std::string chunks(double count)
{
    std::string out(static_cast<size_t>(count * kTyChunkSize), '\0');
    // The value depends on the position: i * 7 repeats after 256 bytes and i / 4096 adds one for
    // each 4096, so the second chunk starts with 32 where the first starts with 0, and swapped
    // chunks show. A shorter stream is a prefix of a longer one, which the final comparison relies
    // on.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return out;
}

// The first record reads back as "1000", without the leading slash. The second has two entries, so
// that a cut can leave a list that still looks valid.
const char kListing[] = "<Title>:<Kept><TyStream>:</1000><FSID>:<7000>\n"
                        "<Title>:<Torn><TyStream>:</1001/1002><FSID>:<7001>\n";
// The same listing broken off inside the second line's fsid list: "1001/10" is another object.
const std::string kTornListing = std::string(kListing).substr(0, std::string(kListing).find("1002") + 2);

// Answers SHOWING with kListing and DELETE with `reply`, or by onDelete when given.
Handler listAndDelete(const std::string &reply, std::function<void(int)> onDelete = nullptr)
{
    // Both are captured by value, because the handler runs on the server's thread after this call
    // has returned. An empty `reply` sends nothing, and the close that follows is then all the
    // client gets.
    return [reply, onDelete](int fd, const std::string &request) {
        if (request == "SHOWING") {
            LoopbackServer::sendAll(fd, kListing);
        } else if (onDelete) {
            onDelete(fd);
        } else {
            LoopbackServer::sendAll(fd, reply);
        }
    };
}

// The last three members have defaults, so a row may stop early; MissingTyStream has to spell out
// -1 and false to reach dropTyStream.
struct FaultCase {
    const char *name;
    Operation op;
    Handler serve;
    int result;                        // what the operation returns
    std::vector<std::string> logged;   // each in the log exactly once
    std::vector<std::string> unlogged; // none of these
    std::vector<std::string> requests; // what reached the server, in order
    long keptBytes;                    // GetTy: size of the .ty (-1: no file at all); GetSplit: -1 no outputs
    int records = -1;                  // List / Delete: recordings in the table afterwards
    bool dropFsidOfFirst = false;      // Delete: the first record has no FSID
    bool dropTyStream = false;         // Get: the record has no TyStream
};

// Sends `first` to TYSTREAM (an orderly close on a chunk boundary, as a killed server
// leaves it) and answers the resume that asks whether the stream ends there by onResume.
Handler closedOnABoundary(const std::string &first, std::function<void(int fd, const std::string &request)> onResume)
{
    return [first, onResume](int fd, const std::string &request) {
        if (request.compare(0, 9, "TYRESUME ") == 0)
            onResume(fd, request);
        else
            LoopbackServer::sendAll(fd, first);
    };
}

// Finished under its final name; otherwise the .part holds what was kept.
std::string tyName(const std::string &dir, bool finished)
{
    return dir + (finished ? "/Nova-Stars.ty" : "/Nova-Stars.ty.part");
}

std::vector<FaultCase> faultCases()
{
    const std::string incomplete = "ERROR: Download incomplete: ";
    const std::string splitIncomplete = kTextSplitIncomplete;
    const std::string stopped = kTextServerStopped;
    const std::string brokeOff = kTextListBrokeOff;
    std::string tiny;
    while (tiny.size() < kMaxListingBytes)
        tiny += "<\n";
    return {
        {"WholeStream",
         Operation::GetTy,
         [](int fd, const std::string &request) { LoopbackServer::answerStream(fd, request, chunks(3)); },
         0,
         {"\ttotal = 393216\r\n"},
         {incomplete},
         {"TYSTREAM 1234/1235", "TYRESUME 393216 1234/1235"},
         3 * kTyChunkSize},
        // A close on a chunk boundary counts as the end only once a resume from there says so.
        {"CloseBeforeTheEndGoesOn",
         Operation::GetTy,
         closedOnABoundary(chunks(2),
                           [](int fd, const std::string &r) { LoopbackServer::answerStream(fd, r, chunks(3)); }),
         0,
         {"\tThe stream broke off at byte 262144; it goes on from there.\r\n", "\ttotal = 393216\r\n"},
         {incomplete},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235", "TYRESUME 393216 1234/1235"},
         3 * kTyChunkSize},
        {"CloseBeforeTheEndGoesOnSplit",
         Operation::GetSplit,
         closedOnABoundary(chunks(2),
                           [](int fd, const std::string &r) { LoopbackServer::answerStream(fd, r, chunks(3)); }),
         0,
         {"\tThe stream broke off at byte 262144; it goes on from there.\r\n", "\ttotal = 393216\r\n"},
         {splitIncomplete},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235", "TYRESUME 393216 1234/1235"},
         0},
        {"EndCheckReset",
         Operation::GetTy,
         closedOnABoundary(chunks(2), [](int fd, const std::string &) { LoopbackServer::resetOnClose(fd); }),
         -1,
         {kTextEndUnconfirmed, incomplete + "262144 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n", kTextPartContinues},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235"},
         2 * kTyChunkSize},
        {"EndCheckResetSplit",
         Operation::GetSplit,
         closedOnABoundary(chunks(2), [](int fd, const std::string &) { LoopbackServer::resetOnClose(fd); }),
         -1,
         {kTextEndUnconfirmed, splitIncomplete, kTextSplitPartsStay},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235"},
         0},
        {"EndCheckSilent",
         Operation::GetTy,
         closedOnABoundary(chunks(2), [](int fd, const std::string &) { LoopbackServer::waitForClientEnd(fd); }),
         -1,
         {kTextEndUnconfirmed, incomplete + "262144 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235"},
         2 * kTyChunkSize},
        {"EndCheckTornMarker",
         Operation::GetTy,
         closedOnABoundary(chunks(2),
                           [](int fd, const std::string &) { LoopbackServer::sendAll(fd, "TYRESUME 0000"); }),
         -1,
         {"ERROR: The server did not confirm the end of the stream at byte 262144; the download stops here.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235"},
         2 * kTyChunkSize},
        {"EndCheckWrongOffset",
         Operation::GetTy,
         closedOnABoundary(chunks(2),
                           [](int fd, const std::string &) { LoopbackServer::sendAll(fd, resumeMarker(0)); }),
         -1,
         {"ERROR: The server did not confirm the end of the stream at byte 262144; the download stops here.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235", "TYRESUME 262144 1234/1235"},
         2 * kTyChunkSize},
        // A server without the resume request cannot say more: the close is the end, as before.
        {"EndCheckOldServer",
         Operation::GetTy,
         closedOnABoundary(chunks(3), [](int, const std::string &) {}),
         0,
         {"\ttotal = 393216\r\n"},
         {incomplete, "ERROR"},
         {"TYSTREAM 1234/1235", "TYRESUME 393216 1234/1235"},
         3 * kTyChunkSize},
        {"PartialLastChunk",
         Operation::GetTy,
         [](int fd, const std::string &) { LoopbackServer::sendAll(fd, chunks(1.5)); },
         -1,
         {"\tDropped the last 65536 bytes: not a whole chunk.\r\n",
          incomplete + "131072 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         kTyChunkSize},
        {"PartialLastChunkSplit",
         Operation::GetSplit,
         [](int fd, const std::string &) { LoopbackServer::sendAll(fd, chunks(1.5)); },
         -1,
         {"\tDropped the last 65536 bytes: not a whole chunk.\r\n", splitIncomplete},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         0},
        {"ZeroBytes",
         Operation::GetTy,
         [](int, const std::string &) {},
         -1,
         {incomplete + "0 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         0},
        {"ZeroBytesSplit",
         Operation::GetSplit,
         [](int, const std::string &) {},
         -1,
         {splitIncomplete},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         0},
        {"ResetMidStream",
         Operation::GetTy,
         [](int fd, const std::string &) {
             LoopbackServer::sendAll(fd, chunks(2) + std::string(1000, 'r'));
             LoopbackServer::resetWhenDelivered(fd);
         },
         -1,
         {"ERROR: The connection broke off; the download stops here.\r\n",
          "\tDropped the last 1000 bytes: not a whole chunk.\r\n",
          incomplete + "262144 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n"},
         {"\ttotal = ", stopped},
         {"TYSTREAM 1234/1235"},
         2 * kTyChunkSize},
        {"SilenceMidStream",
         Operation::GetTy,
         [](int fd, const std::string &) {
             LoopbackServer::sendAll(fd, chunks(1));
             LoopbackServer::waitForClientEnd(fd);
         },
         -1,
         {stopped, incomplete + "131072 bytes kept in 'DIR/Nova-Stars.ty.part'.\r\n"},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         kTyChunkSize},
        {"SilenceSplit",
         Operation::GetSplit,
         [](int fd, const std::string &) { LoopbackServer::waitForClientEnd(fd); },
         -1,
         {stopped, splitIncomplete},
         {"\ttotal = "},
         {"TYSTREAM 1234/1235"},
         0},
        {"MissingTyStream",
         Operation::GetTy,
         [](int, const std::string &) {},
         -1,
         {"ERROR: 'Nova-Stars' has no stream list (TyStream); it is not downloaded.\r\n"},
         {"Connected", "cmd =>"},
         {},
         -1,
         -1,
         false,
         true},
        {"WholeListing",
         Operation::List,
         [](int fd, const std::string &) { LoopbackServer::sendAll(fd, kListing); },
         0,
         {},
         {brokeOff},
         {"SHOWING"},
         0,
         2},
        {"ClosedInTheLastLine",
         Operation::List,
         [tornListing = kTornListing](int fd, const std::string &) { LoopbackServer::sendAll(fd, tornListing); },
         0,
         {},
         {brokeOff},
         {"SHOWING"},
         0,
         2},
        {"ResetListing",
         Operation::List,
         [tornListing = kTornListing](int fd, const std::string &) {
             LoopbackServer::sendAll(fd, tornListing);
             LoopbackServer::resetWhenDelivered(fd);
         },
         -1,
         {brokeOff},
         {stopped},
         {"SHOWING"},
         0,
         1},
        {"SilentListing",
         Operation::List,
         [tornListing = kTornListing](int fd, const std::string &) {
             LoopbackServer::sendAll(fd, tornListing);
             LoopbackServer::waitForClientEnd(fd);
         },
         -1,
         {stopped, brokeOff},
         {},
         {"SHOWING"},
         0,
         1},
        {"SilentFromTheStart",
         Operation::List,
         [](int fd, const std::string &) { LoopbackServer::waitForClientEnd(fd); },
         -1,
         {stopped, "Sorry.. Could not obtain the list.\r\n"},
         {brokeOff},
         {"SHOWING"},
         0,
         0},
        {"MillionsOfTinyRecords",
         Operation::List,
         [tiny](int fd, const std::string &) { LoopbackServer::sendAll(fd, tiny); },
         0,
         {"WARNING: The list holds more than 4096 recordings; the rest are not shown.\r\n"},
         {"WARNING: The list is longer than"},
         {"SHOWING"},
         0,
         kMaxShowRecords},
        {"ConfirmedDelete",
         Operation::Delete,
         listAndDelete("Done."),
         0,
         {"Deleting 'Kept'... Done.\r\n"},
         {"Sorry.."},
         {"SHOWING", "DELETE 7000", "DELETE 7001", "SHOWING"},
         0,
         2},
        {"UnconfirmedDelete",
         Operation::Delete,
         listAndDelete(""),
         -1,
         {"Deleting 'Kept'... \r\nSorry.. Could not delete the show.\r\n"},
         {},
         {"SHOWING", "DELETE 7000", "SHOWING"},
         0,
         2},
        {"SilentDelete",
         Operation::Delete,
         listAndDelete("", [](int fd) { LoopbackServer::waitForClientEnd(fd); }),
         -1,
         {stopped, "Sorry.. Could not delete the show.\r\n"},
         {},
         {"SHOWING", "DELETE 7000", "SHOWING"},
         0,
         2},
        {"ResetDelete",
         Operation::Delete,
         listAndDelete("",
                       [](int fd) {
                           LoopbackServer::sendAll(fd, "Dele");
                           LoopbackServer::resetWhenDelivered(fd);
                       }),
         -1,
         {"Sorry.. Could not delete the show.\r\n"},
         {},
         {"SHOWING", "DELETE 7000", "SHOWING"},
         0,
         2},
        // A refusal fails that delete only: the next one is still asked for.
        {"RefusedDelete",
         Operation::Delete,
         listAndDelete("<ERROR>:<Error: The recording is still being made.>\r\n"),
         -1,
         {"Deleting 'Kept'... <ERROR>:<Error: The recording is still being made.>\r\n\r\n"
          "Sorry.. Could not delete the show.\r\n",
          "Deleting 'Torn'... <ERROR>:<Error: The recording is still being made.>\r\n\r\n"
          "Sorry.. Could not delete the show.\r\n"},
         {},
         {"SHOWING", "DELETE 7000", "DELETE 7001", "SHOWING"},
         0,
         2},
        {"RefusalInPieces",
         Operation::Delete,
         listAndDelete("",
                       [](int fd) {
                           LoopbackServer::sendAll(fd, "<ERR");
                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                           LoopbackServer::sendAll(fd, "OR>:<Error: Busy.>\r\n");
                       }),
         -1,
         {"Deleting 'Kept'... <ERROR>:<Error: Busy.>\r\n\r\nSorry.. Could not delete the show.\r\n"},
         {},
         {"SHOWING", "DELETE 7000", "DELETE 7001", "SHOWING"},
         0,
         2},
        // Only a reply that starts with the error tag refuses; anything else is taken as before.
        {"NotQuiteARefusal",
         Operation::Delete,
         listAndDelete("<ERROR>: Done. <ERROR>:<x>"),
         0,
         {"Deleting 'Kept'... <ERROR>: Done. <ERROR>:<x>\r\n"},
         {"Sorry.."},
         {"SHOWING", "DELETE 7000", "DELETE 7001", "SHOWING"},
         0,
         2},
        {"MissingFsid",
         Operation::Delete,
         listAndDelete("Done."),
         -1,
         {"ERROR: 'Kept' has no FSID; it is not deleted.\r\n", "Deleting 'Torn'... Done.\r\n"},
         {"DELETE (null)"},
         {"SHOWING", "DELETE 7001", "SHOWING"},
         0,
         2,
         true},
    };
}

class FaultyServer : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from the function it stands in, so the macro must be used directly in
        // SetUp, ahead of the first socket call; the test body is then skipped too.
        REQUIRE_OWN_NETNS();
        ASSERT_EQ(socketLayerStart(), 0);
        // Read before the next line overwrites it, as replyTimeoutMs outlives this fixture and
        // TearDown writes the saved value back.
        savedTimeout = replyTimeoutMs.load();
        replyTimeoutMs = kTestTimeoutMs;
    }
    void TearDown() override { replyTimeoutMs = savedTimeout; }

    int savedTimeout = 0;
    TempDir dir;
    TestWindow window;
    ShowTable table;
};

TEST_P(FaultyServer, FailuresAreReportedAndWhatIsKeptIsWhole)
{
    const FaultCase &c = GetParam();
    LoopbackServer server(c.serve);
    ASSERT_TRUE(server.listening());

    int result = 0;
    if (c.op == Operation::GetTy || c.op == Operation::GetSplit) {
        ShowRecord record;
        record.title = "Nova";
        record.episodeTitle = "Stars";
        if (!c.dropTyStream)
            record.tyStream = "1234/1235";
        DownloadJob job;
        job.sink = &window;
        job.mode = c.op == Operation::GetTy ? TyStream : VSplit;
        job.address = "127.0.0.1";
        job.downloadFolder = dir.path() + "/";
        result = downloadRecording(record, job);
    } else if (c.op == Operation::List) {
        result = fetchShowList(window, table);
    } else {
        ASSERT_EQ(fetchShowList(window, table), 0);
        if (c.dropFsidOfFirst)
            table.records[0].fsid.reset();
        window = TestWindow();
        window.selection = {0, 1};
        result = deleteShows(window, table);
    }
    EXPECT_EQ(result, c.result);

    for (const std::string &text : c.logged)
        EXPECT_EQ(countOf(window.logPane, replaceAll(text, "DIR", dir.path())), 1u) << text << "\n" << window.logPane;
    for (const std::string &text : c.unlogged)
        EXPECT_EQ(window.logPane.find(text), std::string::npos) << text << "\n" << window.logPane;
    EXPECT_EQ(server.waitForRequests(c.requests.size()), c.requests);

    if (c.op == Operation::GetTy) {
        if (c.keptBytes < 0) {
            EXPECT_TRUE(fs::is_empty(dir.path()));
        } else {
            ASSERT_TRUE(fs::exists(tyName(dir.path(), result == 0)));
            EXPECT_FALSE(fs::exists(tyName(dir.path(), result != 0)));
            std::string kept = quillontest::readFile(tyName(dir.path(), result == 0));
            EXPECT_EQ(kept.size(), static_cast<size_t>(c.keptBytes));
            EXPECT_TRUE(kept == chunks(3).substr(0, kept.size())) << "kept bytes are not the stream's";
        }
    } else if (c.op == Operation::GetSplit) {
        // What was split before the end stays under the .part names; the outputs are never
        // removed, and a final name means a whole download.
        const char *suffix = result == 0 ? "" : ".part";
        EXPECT_TRUE(fs::exists(dir.path() + "/Nova-Stars.m2v" + suffix));
        EXPECT_TRUE(fs::exists(dir.path() + "/Nova-Stars.m2a" + suffix));
    } else {
        ASSERT_EQ(table.count(), c.records);
        EXPECT_EQ(window.listLines.size(), static_cast<size_t>(c.records));
        if (c.op == Operation::List && c.records >= 1 && c.records <= 2) {
            EXPECT_EQ(table.records[0].tyStream.value_or(""), "1000");
            if (c.records == 2) {
                EXPECT_EQ(table.records[1].title.value_or(""), "Torn");
            }
            // A listing the server closed keeps its last line even without LF; one that
            // broke off never shows a torn fsid list, which would name another object.
            if (c.result != 0) {
                for (const ShowRecord &r : table.records)
                    EXPECT_NE(r.tyStream.value_or(""), "1001/10");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyServer, ::testing::ValuesIn(faultCases()),
                         [](const ::testing::TestParamInfo<FaultCase> &param) {
                             // Becomes the last part of the test's name, so gtest needs it to be
                             // unique and made of letters, digits or underscores.
                             return std::string(param.param.name);
                         });

} // namespace
