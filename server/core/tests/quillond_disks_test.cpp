// The real quillond serving TYSTREAM from every kind of disk it can read: one
// device, a list of devices, a whole disk with a partition map (also with its
// halfwords swapped), and a remote sector peer (our vserver).
#include <gtest/gtest.h>

#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "mfsimage.h"
#include "server_test_support.h"
#include "support/wait.h"

using namespace servertest;

namespace {

using mfsimage::device;
using mfsimage::partition;
using mfsimage::zone;

constexpr uint64_t kBigBytes = 3 * 1024 * 1024 + 1000; // over both devices of a list
constexpr uint64_t kSmallBytes = 300;                  // held in its inode

// Objects 1 (many runs, spread over the whole media zone) and 2 (in its inode).
void add_objects(mfsimage::image_recipe *recipe)
{
    mfsimage::object_recipe big = mfsimage::pattern_object(1, kBigBytes, 41);
    big.run_limit = 700;
    mfsimage::object_recipe small = mfsimage::pattern_object(2, kSmallBytes, 42);
    small.in_inode = true;
    recipe->objects = {big, small};
}

std::string pattern(uint64_t seed, uint64_t length)
{
    std::string bytes(length, '\0');
    mfsimage::pattern_fill(seed, 0, &bytes[0], bytes.size());
    return bytes;
}

struct DiskKind {
    const char *name;
    bool remote; // served by vserver from the images
    bool swap16;
    // Builds the recipe in dir; env selects it for quillond.
    void (*recipe)(const TempDir &dir, mfsimage::image_recipe *recipe, Environment *env);
};

const DiskKind kKinds[] = {
    {"one device", false, false,
     [](const TempDir &dir, mfsimage::image_recipe *r, Environment *env) {
         r->devices = {device(dir.file("hda10"), 10240)};
         r->zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 9216)};
         *env = {{"MFS_DEVICE", dir.file("hda10")}};
     }},
    {"device list of two", false, false,
     [](const TempDir &dir, mfsimage::image_recipe *r, Environment *env) {
         // 5000 sectors count as 4096: MFS goes on in the second device from there.
         r->devices = {device(dir.file("hda10"), 5000), device(dir.file("hda11"), 6144)};
         r->zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 9216)};
         *env = {{"MFS_DEVLIST", dir.file("hda10") + " " + dir.file("hda11")},
                 {"MFS_DEVICE", dir.file("not-consulted")}};
     }},
    {"whole disk with a partition map", false, false,
     [](const TempDir &dir, mfsimage::image_recipe *r, Environment *env) {
         r->devices = {device(dir.file("hda"), 0)};
         r->partitions = {partition("Apple_Free", 64, 900), partition("MFS", 1024, 4100), partition("Image", 5200, 600),
                          partition("MFS", 6000, 6144)};
         r->zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 9216)};
         *env = {{"MFS_DEVLIST", dir.file("hda")}};
     }},
    {"partitioned disk with its halfwords swapped", false, true,
     [](const TempDir &dir, mfsimage::image_recipe *r, Environment *env) {
         r->devices = {device(dir.file("hda"), 0)};
         r->partitions = {partition("MFS", 64, 10240)};
         r->swap16 = true;
         r->zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 9216)};
         *env = {{"MFS_DEVLIST", dir.file("hda")}};
     }},
    {"remote sector peer", true, false,
     [](const TempDir &dir, mfsimage::image_recipe *r, Environment *env) {
         r->devices = {device(dir.file("hda10"), 10240)};
         r->zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 9216)};
         *env = {{"MFS_DEVLIST", ":127.0.0.1"}, {"MFS_DEVICE", dir.file("not-opened")}};
     }},
};

std::vector<std::string> emulated(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> command;
    std::istringstream emulator(TOOL_EMULATOR);
    std::string word;
    while (emulator >> word)
        command.push_back(word);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

class DisksTest : public ::testing::TestWithParam<DiskKind> {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(enter_fresh_network(&why)) << why;
    }
    void TearDown() override
    {
        if (peer_ > 0) {
            kill(peer_, SIGKILL);
            wait_exit(peer_, 10);
        }
    }

    // Starts our sector server on the images and waits until it listens.
    void start_peer(const mfsimage::image_recipe &recipe)
    {
        Launch l;
        std::vector<std::string> images;
        for (const mfsimage::device_recipe &d : recipe.devices)
            images.push_back(d.path);
        l.argv = emulated(VSERVER_PROGRAM, images);
        l.cwd = dir_.path();
        l.out_path = dir_.file("vserver.out");
        l.err_path = dir_.file("vserver.err");
        peer_ = launch(l);
        ASSERT_GT(peer_, 0);
        quillontest::waitUntil([&] { return readFile(l.out_path).find("127.0.0.1:8074") != std::string::npos; }, 20000);
        ASSERT_NE(readFile(l.out_path).find("127.0.0.1:8074"), std::string::npos) << readFile(l.err_path);
    }

    TempDir dir_;
    TempDir work_;
    pid_t peer_ = -1;
};

TEST_P(DisksTest, TystreamSendsEachObjectWhole)
{
    const DiskKind &kind = GetParam();
    // A big-endian reader refuses a swapped disk (the mount message tests show how).
    if (kind.swap16 && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        GTEST_SKIP();
    mfsimage::image_recipe recipe;
    Environment env;
    kind.recipe(dir_, &recipe, &env);
    add_objects(&recipe);
    std::string error;
    ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
    if (kind.remote)
        start_peer(recipe);

    Quillond server;
    ASSERT_TRUE(server.start_env(work_.path(), env)) << server.out() << server.err();
    const std::string want = pattern(41, kBigBytes) + pattern(42, kSmallBytes);
    bool ok = false;
    const std::string got = request("TYSTREAM 1/2", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the reply differs from the objects' bytes";
    // The same again: nothing of the first request is left over (the remote
    // peer's read-ahead in particular).
    EXPECT_TRUE(request("TYSTREAM 2/1", &ok) == pattern(42, kSmallBytes) + pattern(41, kBigBytes));
    EXPECT_TRUE(ok);
    EXPECT_EQ(server.stop(SIGTERM), 0);
    const std::string err = server.err();
    EXPECT_NE(err.find("exporting fsid 1 of size " + std::to_string(kBigBytes) + " to stdout\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("exporting fsid 2 of size " + std::to_string(kSmallBytes) + " to stdout\n"), std::string::npos)
        << err;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DisksTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<DiskKind> &kind) {
                             std::string name;
                             for (const char *p = kind.param.name; *p != '\0'; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

} // namespace
