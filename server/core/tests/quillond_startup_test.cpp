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
                      "    -h  help\n";

// Builds a one-object image; magic overrides the super block's.
bool build_image(const std::string &path, uint32_t magic, std::string *error)
{
    mfsimage::image_recipe recipe;
    recipe.devices = {mfsimage::device(path, 0)};
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 64, 64)};
    recipe.superblock.magic = magic;
    mfsimage::object_recipe o;
    o.fsid = 7;
    o.in_inode = true;
    o.data.kind = mfsimage::data_source::bytes;
    o.data.data = {'h', 'i'};
    recipe.objects.push_back(o);
    return mfsimage::build(recipe, nullptr, error) == 0;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_image(dir_.file("good.img"), mfsimage::super_magic, &error)) << error;
        ASSERT_TRUE(build_image(dir_.file("bad.img"), 0x12345678, &error)) << error;
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
    }
    TempDir dir_;
};

TEST_F(StartupTest, UsageErrorsPrintTheUsageAndExitOneBeforeTouchingMfs)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"5"}, {"-x"}, {"-n", "extra"}, {"extra", "-n"}, {"-nh"},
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
    EXPECT_EQ(server.out().rfind("NOT DOING the Lowest PriorityFix...\nWaiting for an incomming connection!\n", 0), 0u)
        << server.out();
    EXPECT_EQ(sched_getscheduler(server.pid()), sched_getscheduler(0));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(StartupTest, PriorityFixAsksForFifoSchedulingAtPriorityOne)
{
    Quillond server;
    ASSERT_TRUE(server.start(dir_.path(), dir_.file("good.img"), false, {})) << server.out() << server.err();
    const int policy = sched_getscheduler(server.pid());
    struct sched_param param;
    memset(&param, 0, sizeof param);
    sched_getparam(server.pid(), &param);
    const std::string out = server.out();
    const std::string err = server.err();
    EXPECT_EQ(server.stop(SIGTERM), 0);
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
        EXPECT_EQ(server.stop(signal_number), 0) << strsignal(signal_number);
        // The port is free again at once.
        int s = quillontest::bindPort(3565, quillontest::Interface::any, false, 0);
        EXPECT_GE(s, 0);
        if (s >= 0)
            close(s);
    }
}

} // namespace
