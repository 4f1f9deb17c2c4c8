// The list and the delete command against a server on the loopback.
#include <gtest/gtest.h>

#include <string>

#include "connection.h"
#include "loopback_server.h"
#include "netns_guard.h"
#include "show_list.h"
#include "test_window.h"

namespace {

// Starts the socket layer, which a fetch needs, and gives each test a fresh window and an empty
// table.
class ListServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OWN_NETNS();
        ASSERT_EQ(socketLayerStart(), 0);
    }
    TestWindow window;
    ShowTable table;
};

// The numbers follow from the index: recording 3 has TyStream /1003 and FSID 5003. A DELETE
// request therefore tells which list position it came from.
std::string listingOf(int recordings)
{
    std::string text;
    for (int i = 0; i < recordings; ++i)
        text += "<Title>:<Show " + std::to_string(i) + "><EpisodeTitle>:<Ep><TyStream>:</" + std::to_string(1000 + i) +
                "><FSID>:<" + std::to_string(5000 + i) + ">\n";
    return text;
}

TEST_F(ListServer, FetchFillsTheTableAndTheList)
{
    const std::string listing = "<Title>:<Nova><TyStream>:</10/11><Date>:<12/07>\n<Title>:<Frontline>\n";
    LoopbackServer server([&](int fd, const std::string &) { LoopbackServer::sendInPieces(fd, listing, {7, 3}); });
    ASSERT_TRUE(server.listening());
    table.records.resize(3); // left over from an earlier fetch
    window.listLines = {"old"};
    ASSERT_EQ(fetchShowList(window, table), 0);

    EXPECT_EQ(server.requests(), std::vector<std::string>{"SHOWING"});
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(table.records[0].tyStream.value(), "10/11");
    EXPECT_EQ(table.records[1].title.value(), "Frontline");
    ASSERT_EQ(window.listLines.size(), 2u);
    EXPECT_EQ(window.listLines[0], formatListLine(table.records[0]));

    // The order of what the window saw, up to the timing line.
    ASSERT_GE(window.events.size(), 7u);
    EXPECT_EQ(window.events[0], "extent:1500");
    EXPECT_EQ(window.events[1], "log:Clear Now Showing List...\r\n");
    EXPECT_EQ(window.events[2], "clear");
    EXPECT_EQ(window.events[3], "log:Connecting to '127.0.0.1'\r\n");
    EXPECT_EQ(window.events[4], "log:Connected...\r\n");
    EXPECT_EQ(window.events[5], "log:Getting NowShowing data...\r\n");
    EXPECT_EQ(window.statusLines.back(), "Done... Read 0 kbytes");
    std::vector<std::string> logs = window.logs();
    ASSERT_EQ(logs.size(), 5u);
    // The time taken differs from run to run, so only the first 22 and the last 13 characters are
    // compared. The listing is shorter than 1024 bytes, hence 0kbytes.
    EXPECT_EQ(logs[4].substr(0, 22), "Total Size = 0kbytes i");
    EXPECT_EQ(logs[4].substr(logs[4].size() - 13), " seconds...\r\n");
}

TEST_F(ListServer, StatusCountsWholeKilobytes)
{
    // Four full 1 KiB pieces, then a short one: the count shows at each whole kilobyte.
    std::string listing = listingOf(200).substr(0, 4 * 1024 + 100);
    LoopbackServer server([&](int fd, const std::string &) { LoopbackServer::sendInPieces(fd, listing, {1024}); });
    ASSERT_EQ(fetchShowList(window, table), 0);
    // The listing is 4196 bytes. Its last 100 bytes complete no further kilobyte, so there is no
    // fifth running count, and the closing line rounds 4196 / 1024 down to 4.
    std::vector<std::string> expected = {"Read 1 kbytes", "Read 2 kbytes", "Read 3 kbytes", "Read 4 kbytes",
                                         "Done... Read 4 kbytes"};
    EXPECT_EQ(window.statusLines, expected);
}

TEST_F(ListServer, ManyRecordingsAreAllKept)
{
    // More recordings and more bytes than the fixed table and buffer of old held.
    std::string listing = listingOf(2000);
    ASSERT_GT(listing.size(), 102400u);
    LoopbackServer server([&](int fd, const std::string &) { LoopbackServer::sendAll(fd, listing); });
    bool cut = true;
    ASSERT_EQ(fetchShowList(window, table, &cut), 0);
    EXPECT_FALSE(cut);
    ASSERT_EQ(table.count(), 2000);
    EXPECT_EQ(window.listLines.size(), 2000u);
    EXPECT_EQ(table.records[1999].fsid.value(), "6999");
}

TEST_F(ListServer, AnEndlessListingIsCutAtWholeLinesWithALogLine)
{
    // More than the client keeps: it stops at the limit and drops the torn last line. The
    // lines are long (text between tags is ignored), so the byte limit comes before the
    // limit on recordings.
    std::string line =
        "<Title>:<Endless>" + std::string(8000, ' ') + "<TyStream>:</123456789/123456789/123456789><FSID>:<42>\n";
    std::string block;
    while (block.size() < 1024 * 1024)
        block += line;
    LoopbackServer server([&](int fd, const std::string &) {
        for (size_t sent = 0; sent < kMaxListingBytes + 2 * block.size(); sent += block.size()) {
            if (!LoopbackServer::sendAll(fd, block))
                break;
        }
    });
    bool cut = false;
    ASSERT_EQ(fetchShowList(window, table, &cut), 0);
    EXPECT_TRUE(cut);
    // Everything up to the limit (less than one receive short of it), in whole lines only.
    size_t kept = static_cast<size_t>(table.count()) * line.size();
    EXPECT_LE(kept, kMaxListingBytes);
    EXPECT_GT(kept + kListReceiveSize + line.size(), kMaxListingBytes);
    for (const ShowRecord &r : table.records)
        ASSERT_EQ(r.fsid.value_or(""), "42");
    EXPECT_EQ(table.records.back().tyStream.value(), "123456789/123456789/123456789");
    EXPECT_NE(window.logPane.find("WARNING: The list is longer than 16384 kbytes; the recordings after that are "
                                  "not shown.\r\n"),
              std::string::npos);
}

// The table's limit: a listing of exactly that many is whole, one more is cut, and the
// caller is told which.
TEST_F(ListServer, TheCallerIsToldWhenTheListWasCutAtTheRecordingLimit)
{
    for (int listed : {kMaxShowRecords, kMaxShowRecords + 1}) {
        SCOPED_TRACE(listed);
        std::string listing = listingOf(listed);
        LoopbackServer server([&](int fd, const std::string &) { LoopbackServer::sendAll(fd, listing); });
        window = TestWindow();
        bool cut = listed == kMaxShowRecords;
        ASSERT_EQ(fetchShowList(window, table, &cut), 0);
        EXPECT_EQ(cut, listed > kMaxShowRecords);
        EXPECT_EQ(table.count(), kMaxShowRecords);
        EXPECT_EQ(window.logPane.find("WARNING: The list holds more than 4096 recordings") != std::string::npos, cut)
            << window.logPane;
    }
}

TEST_F(ListServer, EmptyReplyAndNoServer)
{
    {
        // This server takes the request and sends nothing back. It is destroyed at the end of the
        // block, so the second fetch finds nothing listening.
        LoopbackServer server([](int, const std::string &) {});
        table.records.resize(2);
        EXPECT_EQ(fetchShowList(window, table), -1);
        EXPECT_EQ(window.logs().back(), "Sorry.. Could not obtain the list.\r\n");
        EXPECT_EQ(window.statusLines.back(), "Done... Read 0 kbytes");
        EXPECT_EQ(table.count(), 0);
        EXPECT_TRUE(window.listLines.empty());
    }
    TestWindow second;
    // These records must go even though no connection is made: the list is cleared before
    // connecting.
    table.records.resize(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fetchShowList(second, table), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Could not connect the socket!\n");
    std::vector<std::string> expected = {"Clear Now Showing List...\r\n", "Connecting to '127.0.0.1'\r\n",
                                         "ERROR: Failed to Connect!\r\n"};
    EXPECT_EQ(second.logs(), expected);
    EXPECT_EQ(table.count(), 0);
}

TEST_F(ListServer, AddressIsCutTo255Characters)
{
    // A DNS label has at most 63 characters, so this name cannot be resolved, and the error
    // message then shows how much of it was used: 255 of the 300 characters.
    window.address = std::string(300, 'a');
    testing::internal::CaptureStdout();
    EXPECT_EQ(fetchShowList(window, table), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Host " + std::string(255, 'a') + " not found...\n");
}

// A server that answers deletes with "Done." and lists what is left.
class DeleteServer : public ListServer {
protected:
    void SetUp() override
    {
        ListServer::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the server
        // would still be started and the fetch tried.
        if (IsSkipped())
            return;
        // The handler reads listed and deleteReply when a request comes in, so a test can change
        // them after SetUp and have its own deletes and refresh answered with the new values.
        server = std::make_unique<LoopbackServer>([this](int fd, const std::string &request) {
            if (request == "SHOWING")
                LoopbackServer::sendAll(fd, listingOf(listed));
            else if (request.compare(0, 7, "DELETE ") == 0)
                LoopbackServer::sendAll(fd, deleteReply);
        });
        ASSERT_TRUE(server->listening());
        ASSERT_EQ(fetchShowList(window, table), 0);
        // Drops what the first fetch recorded, so that tests see only their own events. The table
        // and the list lines stay, because the deletes need them.
        window.events.clear();
        window.logPane.clear();
        window.statusLines.clear();
    }
    std::vector<std::string> requestsAfterFirstList()
    {
        // The fetch in SetUp has already sent one SHOWING, so there is a first element to step
        // over.
        std::vector<std::string> all = server->requests();
        return std::vector<std::string>(all.begin() + 1, all.end());
    }
    int listed = 5;
    std::string deleteReply = "Done.";
    // Declared last and so destroyed first, because its handler uses the two members above.
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(DeleteServer, EachSelectedShowInListOrderThenOneRefresh)
{
    window.selection = {0, 2, 4};
    // Set after the first fetch: the deletes still work on five records, and the refresh brings
    // two.
    listed = 2;
    deleteShows(window, table);
    std::vector<std::string> expected = {"DELETE 5000", "DELETE 5002", "DELETE 5004", "SHOWING"};
    EXPECT_EQ(requestsAfterFirstList(), expected);
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(window.listLines.size(), 2u);
    EXPECT_EQ(window.events.front(), "wait");
    EXPECT_EQ(window.events.back(), "arrow");
    // A second Connecting line right after the first reply shows that the next delete opens its
    // own connection.
    EXPECT_NE(window.logPane.find("Deleting list from the server...\r\nConnecting to '127.0.0.1'\r\nConnected...\r\n"
                                  "Deleting 'Show 0-Ep'... Done.\r\nConnecting to '127.0.0.1'\r\n"),
              std::string::npos);
}

TEST_F(DeleteServer, NothingSelected)
{
    // Without a selection there is neither a DELETE nor a refresh, so the table keeps its five
    // records. The arrow must come back on this early way out too.
    deleteShows(window, table);
    EXPECT_EQ(requestsAfterFirstList(), std::vector<std::string>{});
    EXPECT_EQ(window.logs().back(), "Sorry... You must select at least 1 show first...\r\n");
    EXPECT_EQ(table.count(), 5);
    EXPECT_EQ(window.events.back(), "arrow");
}

TEST_F(DeleteServer, AnEmptyReplyStopsTheDeletesButStillRefreshes)
{
    // The handler now sends zero bytes. That counts as a failed delete, so position 3 is not tried
    // and DELETE 5003 is absent from the requests.
    deleteReply = "";
    window.selection = {1, 3};
    deleteShows(window, table);
    std::vector<std::string> expected = {"DELETE 5001", "SHOWING"};
    EXPECT_EQ(requestsAfterFirstList(), expected);
    EXPECT_NE(window.logPane.find("Deleting 'Show 1-Ep'... \r\nSorry.. Could not delete the show.\r\n"),
              std::string::npos);
    EXPECT_EQ(table.count(), 5);
}

TEST_F(DeleteServer, ALongReplyIsShownWholeInSinkSizedTexts)
{
    // Adds to the initial reply until it has at least 5000 bytes. The percent signs would garble
    // the log if the reply were used as a format.
    for (int i = 0; deleteReply.size() < 5000; ++i)
        deleteReply += "line " + std::to_string(i) + " 100% done\r\n";
    window.selection = {0};
    deleteShows(window, table);
    EXPECT_NE(window.logPane.find("Deleting 'Show 0-Ep'... " + deleteReply + "\r\n"), std::string::npos);
    for (const std::string &text : window.logs())
        EXPECT_LE(text.size(), static_cast<size_t>(kMaxSinkText));
    // The first status line since SetUp is already the closing one, so a delete shows no running
    // count. A little over 5000 bytes gives 4.
    EXPECT_EQ(window.statusLines[0], "Done... Read " + std::to_string(deleteReply.size() / 1024) + " kbytes");
}

TEST_F(DeleteServer, MoreThanTwoHundredSelectedDeletesTheFirstTwoHundred)
{
    listed = 250;
    ASSERT_EQ(fetchShowList(window, table), 0);
    for (int i = 0; i < 250; ++i)
        window.selection.push_back(i);
    deleteShows(window, table);
    std::vector<std::string> requests = requestsAfterFirstList();
    ASSERT_EQ(requests.size(), 202u); // the extra listing above, 200 deletes, the refresh
    EXPECT_EQ(requests[1], "DELETE 5000");
    // Request n carries FSID 4999 + n here, because index 0 is the extra listing. Positions 200 to
    // 249 get no DELETE.
    EXPECT_EQ(requests[200], "DELETE 5199");
    EXPECT_EQ(requests[201], "SHOWING");
}

TEST_F(DeleteServer, LostServerSkipsTheRestAndTheListEmpties)
{
    server.reset();
    window.selection = {0, 1};
    testing::internal::CaptureStdout();
    deleteShows(window, table);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> logs = window.logs();
    // Two shows are selected, but the deletes log one failed connection: the second show is not
    // tried. The other failure belongs to the refresh, which has cleared the list by then.
    std::vector<std::string> expected = {"Deleting list from the server...\r\n", "Connecting to '127.0.0.1'\r\n",
                                         "ERROR: Failed to Connect!\r\n",        "Clear Now Showing List...\r\n",
                                         "Connecting to '127.0.0.1'\r\n",        "ERROR: Failed to Connect!\r\n"};
    EXPECT_EQ(logs, expected);
    EXPECT_EQ(table.count(), 0);
}

TEST(SelectAll, AsksTheListToSelectEverything)
{
    TestWindow window;
    selectAllShows(window);
    EXPECT_TRUE(window.selectAllAsked);
}

} // namespace
