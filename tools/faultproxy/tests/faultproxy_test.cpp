// The fault proxy as its users meet it: a client socket here, the proxy listening on
// 127.0.0.1:3565 in this test's network namespace, and the real quillond on the same
// port in a namespace of its own, reading an image made by our builder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mfsimage.h"
#include "server_test_support.h"
#include "support/fault_proxy.h"
#include "support/netns.h"

using namespace servertest;
using quillontest::FaultProxy;

namespace {

constexpr uint64_t kBig = 8 * 131072; // fsid 1234
constexpr uint64_t kSmall = 300000;   // fsid 1235

std::string pattern(uint64_t seed, uint64_t length)
{
    std::string bytes(length, '\0');
    mfsimage::pattern_fill(seed, 0, &bytes[0], bytes.size());
    return bytes;
}

class FaultProxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        image_dir_ = new TempDir();
        mfsimage::image_recipe recipe;
        recipe.devices = {mfsimage::device(image_dir_->file("mfs.img"), 0)};
        recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 64, 64),
                        mfsimage::zone(mfsimage::zone_media, 1024, 4 * 1024)};
        const std::pair<int32_t, uint64_t> objects[] = {{1234, kBig}, {1235, kSmall}};
        uint64_t seed = 1;
        for (const auto &o : objects) {
            mfsimage::object_recipe r;
            r.fsid = o.first;
            r.data.kind = mfsimage::data_source::pattern;
            r.data.length = o.second;
            r.data.seed = seed++;
            recipe.objects.push_back(r);
        }
        std::string error;
        build_ok_ = mfsimage::build(recipe, nullptr, &error) == 0;
        build_error_ = error;
    }
    static void TearDownTestSuite()
    {
        delete image_dir_;
        image_dir_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(build_ok_) << build_error_;
        ASSERT_TRUE(quillontest::inOwnNetns());
        // A listing that answers, and a DELETE that never does: the script sleeps
        // with the server waiting for its output.
        ASSERT_TRUE(writeFile(work_.file("NowShowing.tcl"),
                              "#!/bin/sh\n"
                              "if [ \"$1\" = DELETE ]; then echo $$ > stalled.pid; exec sleep 60; fi\n"
                              "echo '<Title>:<x>'\n",
                              0755));
        server_ = quillontest::startInOwnNetns({QUILLOND_PATH, "-n"}, work_.path(),
                                               {"MFS_DEVICE=" + image_dir_->file("mfs.img")}, work_.file("server.log"));
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(quillontest::waitForListenerIn(quillontest::netnsOf(server_), 3565)) << server_log();
    }

    void TearDown() override
    {
        proxy_.stop();
        const std::string stalled = readFile(work_.file("stalled.pid"));
        if (!stalled.empty())
            kill(atoi(stalled.c_str()), SIGKILL);
        kill(server_, SIGTERM);
        wait_exit(server_, 10);
    }

    void start_proxy(const std::vector<std::string> &options)
    {
        ASSERT_TRUE(proxy_.start(quillontest::netnsOf(server_), options, work_.file("proxy.log"))) << proxy_.failure;
    }

    std::string server_log() const { return readFile(work_.file("server.log")); }

    // One request through the proxy: the reply and whether it ended in order.
    struct Reply {
        std::string bytes;
        bool orderly = false;
    };
    static Reply ask(const std::string &text)
    {
        Reply r;
        r.bytes = request(text, &r.orderly);
        return r;
    }

    void expect_connections(const std::vector<FaultProxy::Connection> &want)
    {
        ASSERT_TRUE(proxy_.waitForConnections(want.size()));
        const std::vector<FaultProxy::Connection> got = proxy_.connections();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].request, want[i].request) << i;
            EXPECT_EQ(got[i].replyBytes, want[i].replyBytes) << want[i].request;
            EXPECT_EQ(got[i].how, want[i].how) << want[i].request;
        }
    }

    static TempDir *image_dir_;
    static bool build_ok_;
    static std::string build_error_;
    TempDir work_;
    pid_t server_ = -1;
    FaultProxy proxy_;
};

TempDir *FaultProxyTest::image_dir_ = nullptr;
bool FaultProxyTest::build_ok_ = false;
std::string FaultProxyTest::build_error_;

TEST_F(FaultProxyTest, CutsTheStreamRepliesInTurnWithAReset)
{
    start_proxy({"--cut", "200000,0,5000000"});
    const std::string big = pattern(1, kBig), small = pattern(2, kSmall);
    const std::string marker = "TYRESUME 00000000000000131072\n";
    struct Case {
        const char *request;
        std::string bytes; // what the client gets
        bool orderly;
    };
    const Case cases[] = {
        {"TYSTREAM 1234", big.substr(0, 200000), false},
        {"SHOWING", "<Title>:<x>\n", true}, // not a stream reply: no cut of its own
        {"TYRESUME 131072 1234", "", false},
        {"TYSTREAM 1235\r\n", small, true}, // shorter than its cut
        {"TYSTREAM 1234/1235", big + small, true},
    };
    for (const Case &c : cases) {
        const Reply r = ask(c.request);
        EXPECT_EQ(r.orderly, c.orderly) << c.request;
        EXPECT_EQ(r.bytes.size(), c.bytes.size()) << c.request;
        EXPECT_EQ(fnv1a(r.bytes), fnv1a(c.bytes)) << c.request;
    }
    expect_connections({{"TYSTREAM 1234", 200000, "cut"},
                        {"SHOWING", 12, "end"},
                        {"TYRESUME 131072 1234", 0, "cut"},
                        {"TYSTREAM 1235\\r\\n", kSmall, "end"},
                        {"TYSTREAM 1234/1235", kBig + kSmall, "end"}});
}

TEST_F(FaultProxyTest, ACutWrittenWithCloseEndsTheReplyInOrder)
{
    // As a server killed after a whole block leaves it: the bytes up to there, then an
    // orderly end; the next stream reply goes to the server and passes whole.
    start_proxy({"--cut", "262144:close,30:close"});
    const std::string big = pattern(1, kBig);
    Reply r = ask("TYSTREAM 1234");
    EXPECT_TRUE(r.orderly);
    EXPECT_EQ(fnv1a(r.bytes), fnv1a(big.substr(0, 262144)));
    r = ask("TYRESUME 262144 1234");
    EXPECT_TRUE(r.orderly);
    EXPECT_EQ(r.bytes, "TYRESUME 00000000000000262144\n");
    r = ask("TYRESUME 262144 1234");
    EXPECT_TRUE(r.orderly);
    EXPECT_EQ(fnv1a(r.bytes), fnv1a("TYRESUME 00000000000000262144\n" + big.substr(262144)));
    expect_connections({{"TYSTREAM 1234", 262144, "closed"},
                        {"TYRESUME 262144 1234", 30, "closed"},
                        {"TYRESUME 262144 1234", 30 + kBig - 262144, "end"}});
}

TEST_F(FaultProxyTest, ThrottlePassesNoMoreBytesASecondThanAsked)
{
    const double rate = 1000000;
    start_proxy({"--throttle", "1000000"});
    const auto start = std::chrono::steady_clock::now();
    const int s = connect_server();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, "TYSTREAM 1235", 13, MSG_NOSIGNAL), 13);
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
        got.append(buffer, size_t(n));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only an upper bound on what has come: a slow machine cannot fail it.
        EXPECT_LE(double(got.size()), rate * seconds + 1) << "after " << seconds << " s";
    }
    close(s);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fnv1a(got), fnv1a(pattern(2, kSmall)));
    expect_connections({{"TYSTREAM 1235", kSmall, "end"}});
}

TEST_F(FaultProxyTest, AnOldServerRefusesWhatItDoesNotKnowWithoutAskingTheServer)
{
    start_proxy({"--old-server"});
    struct Case {
        const char *request;
        std::string bytes;
    };
    const Case cases[] = {
        {"TYRESUME 0 1235", ""},      {"TYRESUMED", ""}, {"", ""}, {"TYSTREAM 1235", pattern(2, kSmall)},
        {"SHOWING", "<Title>:<x>\n"},
    };
    for (const Case &c : cases) {
        const Reply r = ask(c.request);
        EXPECT_TRUE(r.orderly) << c.request;
        EXPECT_EQ(fnv1a(r.bytes), fnv1a(c.bytes)) << c.request;
    }
    expect_connections({{"TYRESUME 0 1235", 0, "refused"},
                        {"TYRESUMED", 0, "refused"},
                        {"", 0, "refused"},
                        {"TYSTREAM 1235", kSmall, "end"},
                        {"SHOWING", 12, "end"}});
    EXPECT_EQ(server_log().find("TYRESUME"), std::string::npos) << server_log();
}

TEST_F(FaultProxyTest, AStalledServerIsGivenUpAndTheClientReset)
{
    start_proxy({"--silence", "1"});
    const Reply stalled = ask("DELETE 1");
    EXPECT_FALSE(stalled.orderly);
    EXPECT_EQ(stalled.bytes, "");
    expect_connections({{"DELETE 1", 0, "reset"}});
}

} // namespace
