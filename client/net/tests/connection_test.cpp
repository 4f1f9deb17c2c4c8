// Opening connections: addresses, names, refusals, and the one-request exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "connection.h"
#include "loopback_server.h"
#include "netns_guard.h"

namespace {

// Requires a network namespace of its own before anything touches the sockets, since the tests use
// the fixed kServerPort.
class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OWN_NETNS();
        ASSERT_EQ(socketLayerStart(), 0);
    }
};

TEST_F(Connection, DottedAddressAndHostNameBothReachTheServer)
{
    LoopbackServer server([](int fd, const std::string &) { LoopbackServer::sendAll(fd, "pong"); });
    ASSERT_TRUE(server.listening());
    // One dotted address and one name, each over a new connection, which is why two requests are
    // expected below.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SocketHandle s = connectToServer(host, kServerPort);
        ASSERT_NE(s, kInvalidSocket) << host;
        ASSERT_EQ(sendRequest(s, "SHOWING"), 0);
        std::string reply;
        char buffer[16];
        long n;
        // n outlives the loop so that an orderly close (0) can be told from a failed receive (-1).
        while ((n = receiveOnce(s, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << "the end of a reply is the server's close";
        EXPECT_EQ(reply, "pong");
        closeConnection(s);
    }
    // The request goes out as it stands: no line end, no terminating zero.
    std::vector<std::string> expected = {"SHOWING", "SHOWING"};
    EXPECT_EQ(server.requests(), expected);
}

struct FailureCase {
    const char *host;
    std::string message;
};

// Connection already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConnectionFailures : public Connection, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectionFailures, ReportOnStandardOutput)
{
    // No server listens here, and no name outside the loopback resolves.
    testing::internal::CaptureStdout();
    SocketHandle s = connectToServer(GetParam().host, kServerPort);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s, kInvalidSocket);
    EXPECT_EQ(out, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Failures, ConnectionFailures,
                         ::testing::Values(FailureCase{"127.0.0.1", "ERROR: Could not connect the socket!\n"},
                                           FailureCase{"no-such-host.invalid",
                                                       "ERROR: Host no-such-host.invalid not found...\n"},
                                           FailureCase{"", "ERROR: Host  not found...\n"}));

TEST_F(Connection, ShutdownAtExitEndsABlockedReceive)
{
    // A server that sends nothing and never closes until told.
    std::atomic<bool> release{false};
    // The handler refers to release, which is declared before server and so outlives it.
    LoopbackServer server([&](int, const std::string &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    SocketHandle s = connectToServer("127.0.0.1", kServerPort);
    ASSERT_NE(s, kInvalidSocket);
    sendRequest(s, "TYSTREAM 1");
    // Starts above zero, so the check passes only if the receive really returned and stored its
    // result.
    long result = 1;
    std::thread reader([&] {
        char buffer[64];
        result = receiveOnce(s, buffer, sizeof buffer);
    });
    // Gives the reader time to block in the receive before the connections are shut down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closeOpenConnections();
    // result is a plain long, so it is read only after the join.
    reader.join();
    EXPECT_LE(result, 0);
    closeConnection(s);
    // Set last, so the server's own close cannot be what ended the receive.
    release = true;
}

} // namespace
