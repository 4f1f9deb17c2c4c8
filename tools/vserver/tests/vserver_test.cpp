// The sector server, run as a real process on 127.0.0.1:8074 inside a network
// namespace of its own, over images made by the builder.
#include "child_process.h"
#include "image_view.h"
#include "mfsimage.h"
#include "support/files.h"
#include "support/sockets.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>

using view::bytes;

namespace {

using mfsimage::pattern_object;
using mfsimage::zone;

using quillontest::readFile;
using quillontest::TempDir;

std::vector<std::string> command(std::vector<std::string> args)
{
    std::vector<std::string> argv = tool_command(TOOL_EMULATOR, VSERVER_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A reply that has not come in this long fails the test instead of hanging it.
constexpr int kReplySeconds = 30;

// A connection whose receives give up after kReplySeconds; -1 on failure.
int connect_peer()
{
    int fd = quillontest::connectTo(8074);
    if (fd < 0)
        return -1;
    timeval bound = {kReplySeconds, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One recv; a time-out is a failure of the test.
ssize_t receive_some(int fd, void *buffer, size_t n)
{
    ssize_t r = ::recv(fd, buffer, n, 0);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        ADD_FAILURE() << "no reply from the server within " << kReplySeconds << " s";
    return r;
}

void send_request(int fd, uint32_t command, uint32_t sector, uint32_t count)
{
    unsigned char r[12];
    uint32_t words[3] = {command, sector, count};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++)
            r[4 * i + k] = static_cast<unsigned char>(words[i] >> (24 - 8 * k));
    ASSERT_EQ(::send(fd, r, sizeof r, MSG_NOSIGNAL), 12);
}

// Reads n bytes; fewer if the peer closes first or stops answering.
bytes receive(int fd, size_t n)
{
    bytes b(n);
    size_t done = 0;
    while (done < n) {
        ssize_t r = receive_some(fd, b.data() + done, n - done);
        if (r <= 0)
            break;
        done += size_t(r);
    }
    b.resize(done);
    return b;
}

bool closed_by_peer(int fd)
{
    unsigned char c;
    return receive_some(fd, &c, 1) == 0;
}

// The sectors as they lie in the files (read independently), zeros where none is.
bytes expected_sectors(const view::image_view &v, uint32_t sector, uint32_t count)
{
    bytes out;
    for (uint32_t i = 0; i < count; i++) {
        bytes s = v.mfs_sector(uint64_t(sector) + i);
        if (s.empty())
            s.assign(512, 0);
        if (v.swapped())
            for (size_t k = 0; k < 512; k += 2)
                std::swap(s[k], s[k + 1]); // served as stored
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

class vserver_test : public ::testing::Test {
protected:
    // Two devices of 5000 and 3000 sectors: MFS is 4096 + 2048 sectors.
    void build_two_devices()
    {
        recipe.devices = {{dir.file("a.img"), 5000, 0}, {dir.file("b.img"), 3000, 0}};
        recipe.zones = {zone(mfsimage::zone_inode, 64, 512), zone(mfsimage::zone_media, 1024, 5000)};
        recipe.objects = {pattern_object(1234, 5000 * 512, 1234)};
        build({dir.file("a.img"), dir.file("b.img")});
    }
    void build(const std::vector<std::string> &paths)
    {
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
        ASSERT_TRUE(files.open(paths, recipe.swap16));
        images = paths;
    }
    void start(std::vector<std::string> options)
    {
        options.push_back("-l");
        options.push_back(dir.file("requests.log"));
        options.insert(options.end(), images.begin(), images.end());
        ASSERT_TRUE(server.start(command(options)));
        ready = server.read_line();
        ASSERT_NE(ready.find("on 127.0.0.1:8074"), std::string::npos) << ready;
    }
    std::string log() { return readFile(dir.file("requests.log")); }

    TempDir dir;
    mfsimage::image_recipe recipe;
    view::image_view files;
    std::vector<std::string> images;
    child_process server;
    std::string ready;
};

} // namespace

// Each request is answered with exactly its sectors, in request order, also when
// requests are sent ahead of the replies (as the reader's read-ahead does), and
// every request is logged with its fields.
TEST_F(vserver_test, AnswersPipelinedRequestsInOrderAndLogsThem)
{
    build_two_devices();
    start({"-1"});
    EXPECT_NE(ready.find("6144 sectors"), std::string::npos) << ready;
    struct request {
        uint32_t sector, count;
    };
    const std::vector<request> requests = {
        {0, 1},       // the super block
        {4095, 2},    // the last sector of a.img's 4096, then b.img's first
        {1000, 256},  // a read-ahead sized request
        {6142, 4},    // past the end of MFS: zeros
        {77, 0},      // nothing at all
        {1024, 1000}, // longer than one reply piece
    };
    int fd = connect_peer();
    ASSERT_GE(fd, 0);
    for (const request &r : requests)
        send_request(fd, 1, r.sector, r.count);
    std::string expected_log;
    for (const request &r : requests) {
        SCOPED_TRACE(std::to_string(r.sector) + "+" + std::to_string(r.count));
        bytes got = receive(fd, size_t(r.count) * 512);
        EXPECT_TRUE(got == expected_sectors(files, r.sector, r.count));
        expected_log += "conn=1 cmd=1 sector=" + std::to_string(r.sector) + " count=" + std::to_string(r.count) + "\n";
    }
    ::close(fd);
    child_result end = server.finish(); // -1: the server ends with the connection
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(log(), expected_log);
    // The seam: sector 4096 of MFS is the first sector of the second file.
    std::ifstream b(dir.file("b.img"), std::ios::binary);
    bytes first_of_b(512);
    b.read(reinterpret_cast<char *>(first_of_b.data()), 512);
    EXPECT_TRUE(expected_sectors(files, 4096, 1) == first_of_b);
}

// A whole disk is served as MFS through its partition map, halfword-swapped or
// not (sectors go out as stored); -r serves the disk itself.
TEST_F(vserver_test, FollowsThePartitionMapUnlessRaw)
{
    struct disk_case {
        const char *name;
        bool swap16, raw;
        unsigned char first[2]; // the first two bytes of sector 0 served
        unsigned char magic[4]; // bytes 4..7 of sector 0 served, when that is the super block
    };
    const disk_case cases[] = {
        {"partitioned", false, false, {0, 0}, {0xAB, 0xBA, 0xFE, 0xED}},
        {"partitioned, swapped", true, false, {0, 0}, {0xBA, 0xAB, 0xED, 0xFE}},
        {"raw", false, true, {0x14, 0x92}, {}},
    };
    for (const disk_case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        recipe = mfsimage::image_recipe();
        recipe.devices = {{here.file("disk.img"), 0, 0}};
        recipe.partitions = {mfsimage::partition("Image", 0, 700), mfsimage::partition("MFS", 0, 5000)};
        recipe.swap16 = c.swap16;
        recipe.zones = {zone(mfsimage::zone_inode, 64, 512), zone(mfsimage::zone_media, 1024, 3000)};
        recipe.objects = {pattern_object(99, 100000, 99)};
        std::string error;
        ASSERT_EQ(mfsimage::build(recipe, nullptr, &error), 0) << error;
        std::vector<std::string> args = {"-1"};
        if (c.raw)
            args.push_back("-r");
        args.push_back(here.file("disk.img"));
        child_process s;
        ASSERT_TRUE(s.start(command(args)));
        std::string line = s.read_line();
        EXPECT_EQ(line.find("partition map") != std::string::npos, !c.raw) << line;
        int fd = connect_peer();
        ASSERT_GE(fd, 0);
        send_request(fd, 1, 0, 1);
        bytes sector0 = receive(fd, 512);
        ASSERT_EQ(sector0.size(), 512u);
        EXPECT_EQ(0, std::memcmp(sector0.data(), c.first, 2));
        if (!c.raw) {
            EXPECT_EQ(0, std::memcmp(sector0.data() + 4, c.magic, 4));
            view::image_view v;
            ASSERT_TRUE(v.open({here.file("disk.img")}, c.swap16));
            send_request(fd, 1, 4000, 200); // runs past the end of MFS (4096 sectors): zeros
            EXPECT_TRUE(receive(fd, 200 * 512) == expected_sectors(v, 4000, 200));
        }
        ::close(fd);
        EXPECT_EQ(s.finish().status, 0);
    }
}

// A command other than 1 has no known reply length: the connection is closed,
// and the server goes on serving others, also at the same time.
TEST_F(vserver_test, UnknownCommandClosesOnlyThatConnection)
{
    build_two_devices();
    start({});
    int a = connect_peer(), b = connect_peer();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    send_request(a, 2, 5, 5);
    EXPECT_TRUE(closed_by_peer(a));
    ::close(a);
    // Two connections served together.
    int c = connect_peer();
    ASSERT_GE(c, 0);
    send_request(b, 1, 100, 3);
    send_request(c, 1, 200, 2);
    EXPECT_TRUE(receive(c, 1024) == expected_sectors(files, 200, 2));
    EXPECT_TRUE(receive(b, 1536) == expected_sectors(files, 100, 3));
    ::close(b);
    ::close(c);
    server.signal(SIGTERM);
    server.finish();
    std::string l = log();
    EXPECT_NE(l.find("conn=1 cmd=2 sector=5 count=5\n"), std::string::npos) << l;
    EXPECT_NE(l.find("conn=2 cmd=1 sector=100 count=3\n"), std::string::npos) << l;
    EXPECT_NE(l.find("conn=3 cmd=1 sector=200 count=2\n"), std::string::npos) << l;
}

// A client that goes away with requests outstanding must not stop the server, and
// the requests it had sent are still logged, in order.
TEST_F(vserver_test, ClientLeavingMidReplyIsLoggedAndSurvived)
{
    build_two_devices();
    start({});
    int fd = connect_peer();
    ASSERT_GE(fd, 0);
    send_request(fd, 1, 0, 256);
    send_request(fd, 1, 256, 256);
    send_request(fd, 1, 512, 256);
    receive(fd, 512);
    ::close(fd);
    fd = connect_peer();
    ASSERT_GE(fd, 0);
    send_request(fd, 1, 10, 1);
    EXPECT_TRUE(receive(fd, 512) == expected_sectors(files, 10, 1));
    ::close(fd);
    // The first connection's lines may come after the second's: wait for them.
    const std::string first = "conn=1 cmd=1 sector=0 count=256\nconn=1 cmd=1 sector=256 count=256\n"
                              "conn=1 cmd=1 sector=512 count=256\n";
    std::string l;
    std::string ones;
    quillontest::waitUntil([&] {
        l = log();
        ones.clear();
        std::istringstream lines(l);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("conn=1 ", 0) == 0)
                ones += line + "\n";
        return ones == first;
    });
    // In order among themselves; the second connection's line may fall between them.
    EXPECT_EQ(ones, first) << l;
    EXPECT_NE(l.find("conn=2 cmd=1 sector=10 count=1\n"), std::string::npos) << l;
    server.signal(SIGTERM);
    server.finish();
}

TEST(vserver_program, RefusesBadStarts)
{
    TempDir dir;
    child_result r = run_child(command({}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: vserver"), std::string::npos);
    r = run_child(command({"-p", "70000", "x.img"}));
    EXPECT_EQ(r.status, 2);
    r = run_child(command({dir.file("missing.img")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vserver: cannot open " + dir.file("missing.img") + ": No such file or directory\n");
    ASSERT_TRUE(quillontest::writeFile(dir.file("tiny.img"), std::string(512, 'x')));
    r = run_child(command({"-b", "not-an-address", dir.file("tiny.img")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vserver: bad address not-an-address\n");
    // The port taken by another server.
    child_process first;
    ASSERT_TRUE(first.start(command({dir.file("tiny.img")})));
    first.read_line();
    r = run_child(command({dir.file("tiny.img")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vserver: cannot listen on 127.0.0.1:8074"), std::string::npos) << r.err;
}
