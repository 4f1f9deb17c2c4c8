// Starting and stopping the real quillond process: options, priority, the
// listening port and the signals that end it.
#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mfsimage.h"
#include "quillon_version.h"
#include "server_test_support.h"
#include "support/sockets.h"

using namespace servertest;

namespace {

const char kUsage[] = "quillond [options]\n"
                      "Version: " QUILLON_VERSION "\n"
                      "options:\n"
                      "    -n  No Priority Change (Stay at higher priority...)\n"
                      "    -A CIDR[,CIDR...]  Serve only peers in these networks\n"
                      "        (default 127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16;"
                      " 0.0.0.0/0 serves all)\n"
                      "    --list  Print the recordings list from MFS and exit\n"
                      "    -h  help\n";

// Builds a one-object image; magic overrides the super block's.
bool build_image(const std::string &path, uint32_t magic, std::string *error)
{
    mfsimage::image_recipe recipe;
    recipe.devices = {mfsimage::device(path, 0)};
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 64, 64)};
    // The magic is the one difference between the two images that SetUp builds, so a refusal of
    // bad.img comes from the super block check and not from other content.
    recipe.superblock.magic = magic;
    mfsimage::object_recipe o;
    o.fsid = 7;
    o.in_inode = true;
    o.data.kind = mfsimage::data_source::bytes;
    o.data.data = {'h', 'i'};
    recipe.objects.push_back(o);
    return mfsimage::build(recipe, nullptr, error) == 0;
}

// Gives each test a directory holding good.img and bad.img and a network namespace where port 3565
// is free. A failed assertion in SetUp keeps the test body from running.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_image(dir_.file("good.img"), mfsimage::super_magic, &error)) << error;
        ASSERT_TRUE(build_image(dir_.file("bad.img"), 0x12345678, &error)) << error;
        std::string why;
        // Child processes inherit the namespace, so this must come before a test starts quillond
        // or binds the port itself.
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
    }
    TempDir dir_;
};

TEST_F(StartupTest, UsageErrorsPrintTheUsageAndExitOneBeforeTouchingMfs)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"5"}, {"-x"}, {"-n", "extra"}, {"extra", "-n"}, {"-nh"}, {"-n", "-A"},
    };
    for (const std::vector<std::string> &args : cases) {
        RunResult r = run_program(quillond_command(args), dir_.path(), {{"MFS_DEVICE", dir_.file("no-such-device")}},
                                  {"MFS_DEVLIST"});
        std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, kUsage) << shown;
        EXPECT_EQ(r.err, "") << shown;
    }
}

TEST_F(StartupTest, AMalformedPeerListIsAUsageError)
{
    std::string many;
    for (int i = 0; i < 33; ++i)
        many += (i > 0 ? "," : "") + std::string("10.0.0.") + std::to_string(i) + "/32";
    const std::vector<std::string> lists = {
        "",
        "10.0.0.0/33",
        "10.0.0/8",
        "10.0.0.0.0/8",
        "256.0.0.0/8",
        "1000.0.0.0/8",
        "10.0.0.0/",
        "10.0.0.0/8,",
        ",10.0.0.0/8",
        "10.0.0.0/8,,127.0.0.0/8",
        "010.0.0.0/8",
        "10.0.0.0/08",
        "10.0.0.0/100",
        "+10.0.0.0/8",
        "-10.0.0.0/8",
        " 10.0.0.0/8",
        "10.0.0.0 /8",
        "10.0.0.0/8 ",
        "10.0.0.0/8x",
        "10.0.0.0/8;127.0.0.0/8",
        "a.b.c.d/8",
        "10.0.0.0/-8",
        "0x0a.0.0.0/8",
        many,
    };
    for (const std::string &list : lists) {
        RunResult r = run_program(quillond_command({"-n", "-A", list}), dir_.path(),
                                  {{"MFS_DEVICE", dir_.file("no-such-device")}}, {"MFS_DEVLIST"});
        EXPECT_EQ(r.status, 1) << "'" << list << "'";
        EXPECT_EQ(r.out, "Not a list of networks (CIDR[,CIDR...]): '" + list + "'\n" + kUsage) << "'" << list << "'";
        EXPECT_EQ(r.err, "") << "'" << list << "'";
    }
    // 32 networks are a list; so is a bad list after a good -A not.
    RunResult r = run_program(quillond_command({"-A", many.substr(0, many.rfind(',')), "-A", "10.0.0.0/8,"}),
                              dir_.path(), {{"MFS_DEVICE", dir_.file("no-such-device")}}, {"MFS_DEVLIST"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Not a list of networks (CIDR[,CIDR...]): '10.0.0.0/8,'\n" + std::string(kUsage));
}

// Addresses given to the namespace's loopback, so that connections to 127.0.0.1 come
// from networks in and out of the lists; nothing leaves the namespace.
const char *const kPeerSources[] = {
    "10.1.2.3",    "172.15.255.254", "172.16.0.1",  "172.31.255.254", "172.32.0.1", "192.168.1.5",
    "192.169.0.1", "169.254.3.4",    "169.255.0.1", "203.0.113.7",    "11.0.0.1",
};

TEST_F(StartupTest, OnlyPeersInTheListAreServedAndOthersAreClosedUnread)
{
    struct Peer {
        const char *source;
        bool served;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<Peer> peers;
    };
    const Case cases[] = {
        // The TiVo's own networks by default.
        {{"-n"},
         {{"127.0.0.1", true},
          {"127.0.0.2", true},
          {"10.1.2.3", true},
          {"11.0.0.1", false},
          {"172.15.255.254", false},
          {"172.16.0.1", true},
          {"172.31.255.254", true},
          {"172.32.0.1", false},
          {"192.168.1.5", true},
          {"192.169.0.1", false},
          {"169.254.3.4", true},
          {"169.255.0.1", false},
          {"203.0.113.7", false}}},
        // A list without the loopback.
        {{"-n", "-A", "10.0.0.0/8,192.168.0.0/16"},
         {{"127.0.0.1", false}, {"10.1.2.3", true}, {"192.168.1.5", true}, {"172.16.0.1", false}}},
        {{"-n", "-A", "127.0.0.1/32"}, {{"127.0.0.1", true}, {"127.0.0.2", false}, {"10.1.2.3", false}}},
        {{"-n", "-A", "0.0.0.0/0"}, {{"203.0.113.7", true}, {"127.0.0.1", true}, {"11.0.0.1", true}}},
        // A bare address is that host; host bits beyond the prefix do not matter.
        {{"-n", "-A", "203.0.113.7"}, {{"203.0.113.7", true}, {"127.0.0.1", false}}},
        {{"-n", "-A", "192.168.1.77/24,127.0.0.0/8"},
         {{"192.168.1.5", true}, {"127.0.0.2", true}, {"192.169.0.1", false}}},
        // Each -A after the first adds to the list.
        {{"-n", "-A", "11.0.0.0/8", "-A", "127.0.0.0/8"},
         {{"11.0.0.1", true}, {"127.0.0.1", true}, {"10.1.2.3", false}}},
    };
    ASSERT_TRUE(writeFile(dir_.file("NowShowing.tcl"), "#!/bin/sh\necho run >> runs\necho '<Title>:<x>'\n", 0755));
    for (const Case &c : cases) {
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
        for (const char *source : kPeerSources)
            ASSERT_TRUE(add_loopback_address(source, &why)) << why;
        Quillond server;
        ASSERT_TRUE(server.start(dir_.path(), dir_.file("good.img"), false, c.args)) << server.out() << server.err();
        for (const Peer &peer : c.peers) {
            const std::string what = c.args.back() + " from " + peer.source;
            const std::string runs_before = readFile(dir_.file("runs"));
            const size_t log_before = server.out().size();
            bool ok = false;
            // The refusal is in the log before the connection is closed.
            const std::string reply = request("SHOWING", &ok, nullptr, peer.source);
            const std::string log = server.out().substr(log_before);
            if (peer.served) {
                EXPECT_TRUE(ok) << what;
                EXPECT_EQ(reply, "<Title>:<x>\n") << what;
                EXPECT_EQ(readFile(dir_.file("runs")), runs_before + "run\n") << what;
                EXPECT_EQ(log.find("Refused"), std::string::npos) << what << ": " << log;
            } else {
                EXPECT_EQ(reply, "") << what;
                EXPECT_EQ(readFile(dir_.file("runs")), runs_before) << what;
                // Closed before the request was read.
                EXPECT_NE(log.find(std::string("Refused a connection from ") + peer.source + ".\n"), std::string::npos)
                    << what << ": " << log;
                EXPECT_EQ(log.find("We got a message"), std::string::npos) << what << ": " << log;
            }
        }
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
}

TEST_F(StartupTest, VersionPrintsTheProjectVersionBeforeTouchingMfs)
{
    RunResult r = run_program(quillond_command({"--version"}), dir_.path(),
                              {{"MFS_DEVICE", dir_.file("no-such-device")}}, {"MFS_DEVLIST"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("quillond ") + QUILLON_VERSION + "\n");
    EXPECT_EQ(r.err, "");
    // Only alone: beside anything else it is a bad option like any other.
    r = run_program(quillond_command({"-n", "--version"}), dir_.path(), {{"MFS_DEVICE", dir_.file("no-such-device")}},
                    {"MFS_DEVLIST"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
}

TEST_F(StartupTest, OptionNKeepsTheStartingPriority)
{
    Quillond server;
    ASSERT_TRUE(server.start(dir_.path(), dir_.file("good.img"))) << server.out() << server.err();
    // rfind with position 0 can match only at the very start, so this is a prefix test and later
    // output is allowed.
    EXPECT_EQ(server.out().rfind("NOT DOING the Lowest PriorityFix...\nWaiting for an incomming connection!\n", 0), 0u)
        << server.out();
    // A child inherits its scheduling policy through fork and exec, so equality with the test
    // process (pid 0 means the caller) shows that the server left it alone.
    EXPECT_EQ(sched_getscheduler(server.pid()), sched_getscheduler(0));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(StartupTest, PriorityFixAsksForFifoSchedulingAtPriorityOne)
{
    Quillond server;
    // The empty argument list replaces the default of -n, which would turn the priority change
    // off.
    ASSERT_TRUE(server.start(dir_.path(), dir_.file("good.img"), false, {})) << server.out() << server.err();
    // Policy and priority have to be read while the server runs, because stop reaps the process
    // and its pid then means nothing.
    const int policy = sched_getscheduler(server.pid());
    struct sched_param param;
    memset(&param, 0, sizeof param);
    sched_getparam(server.pid(), &param);
    const std::string out = server.out();
    const std::string err = server.err();
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // Which branch applies depends on the rights the tests run with, so both outcomes are
    // accepted, each with its own exact opening lines.
    if (policy == SCHED_FIFO) {
        EXPECT_EQ(param.sched_priority, 1);
        EXPECT_EQ(out.rfind("Doing the Lowest PriorityFix...\nPriority set...\n", 0), 0u) << out;
    } else {
        // Without the privilege the failure is reported and start-up goes on.
        EXPECT_EQ(out.rfind("Doing the Lowest PriorityFix...\nCould not set the priority...\nPriority set...\n", 0), 0u)
            << out;
        EXPECT_EQ(err.rfind("nicepri: ", 0), 0u) << err;
    }
}

TEST_F(StartupTest, APortAlreadyBoundEndsStartUpAfterMfsIsMounted)
{
    // Bound only, without address reuse: the port is taken even though nothing listens.
    int holder = quillontest::bindPort(3565, quillontest::Interface::any, false, 0);
    ASSERT_GE(holder, 0);

    struct Case {
        const char *image;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"good.img", 1, "Bad binding in the server: Address already in use\n"},
        // MFS comes first: a bad disk ends the process before the port is tried.
        {"bad.img", 1, "Not a TiVo super block!"},
    };
    // The holder keeps the port during both runs. With good.img the bind fails, while bad.img has
    // to fail on the disk although the port is taken too.
    for (const Case &c : cases) {
        RunResult r =
            run_program(quillond_command({"-n"}), dir_.path(), {{"MFS_DEVICE", dir_.file(c.image)}}, {"MFS_DEVLIST"});
        EXPECT_EQ(r.status, c.status) << c.image;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.image << ": " << r.err;
        EXPECT_EQ(r.out.find("Waiting"), std::string::npos) << r.out;
    }
    close(holder);
}

TEST_F(StartupTest, SigtermAndSigintEndTheServerWithStatusZero)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        Quillond server;
        ASSERT_TRUE(server.start(dir_.path(), dir_.file("good.img"))) << server.out() << server.err();
        // A process killed by the signal would give 128 plus its number, 143 for SIGTERM, so 0
        // shows that the server handled the signal and exited by itself.
        EXPECT_EQ(server.stop(signal_number), 0) << strsignal(signal_number);
        // The port is free again at once.
        int s = quillontest::bindPort(3565, quillontest::Interface::any, false, 0);
        EXPECT_GE(s, 0);
        if (s >= 0)
            close(s);
    }
}

} // namespace
