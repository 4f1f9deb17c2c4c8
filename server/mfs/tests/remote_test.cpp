// The remote vserver peer: the exact requests the sector server receives,
// with and without the read-ahead window, and the data that comes back. Runs
// in a network namespace of its own: the peer is on port 8074.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_fixture.h"
#include "mfs.h"
#include "mfs_control.h"
#include "support/sockets.h"
#include "support/wait.h"

namespace {

using mfsimage::object_recipe;
using mfsimage::run;

struct Request {
    uint32_t sector, count;
    bool operator==(const Request &o) const { return sector == o.sector && count == o.count; }
};

std::ostream &operator<<(std::ostream &os, const Request &r)
{
    return os << "(" << r.sector << ", " << r.count << ")";
}

// The sector server over an image, logging every request it receives.
class SectorServer {
public:
    SectorServer(const std::string &image, const std::string &log) : log_(log)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = spawn_program({MFS_VSERVER_PATH, "-l", log, image}, {}, fds[1], -1);
        close(fds[1]);
        // It prints a line once it listens.
        struct pollfd p = {fds[0], POLLIN, 0};
        char c = 0;
        ready_ = poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1;
        close(fds[0]);
    }
    ~SectorServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    // The requests logged so far, once there are at least `want` of them (or
    // after a few seconds: the caller's comparison then shows what is missing).
    std::vector<Request> requests(size_t want = 0) const
    {
        quillontest::waitUntil([&] { return logged().size() >= want; });
        return logged();
    }

private:
    std::vector<Request> logged() const
    {
        std::vector<Request> out;
        std::istringstream in(readFile(log_));
        std::string line;
        while (std::getline(in, line)) {
            unsigned conn = 0, cmd = 0, sector = 0, count = 0;
            if (sscanf(line.c_str(), "conn=%u cmd=%u sector=%u count=%u", &conn, &cmd, &sector, &count) == 4 &&
                cmd == 1)
                out.push_back({sector, count});
        }
        return out;
    }

    std::string log_;
    int pid_ = -1;
    bool ready_ = false;
};

class Remote : public ::testing::Test {
protected:
    void TearDown() override { mfs_reset(); }

    // Reads with read-ahead off at a sector far from the rest: once its reply is
    // in, the server has logged every request sent before it.
    void sentinel()
    {
        mfs_set_readahead(0);
        std::vector<unsigned char> buf(512);
        mfs_read_sectors(buf.data(), kSentinel, 1);
    }
    static constexpr uint32_t kSentinel = 8000;
    TempDir dir;
};

std::vector<Request> mount_requests(const mfsimage::build_result &r)
{
    std::vector<Request> v = {{0, 1}, {0, 1}}; // the super block, read twice
    for (uint32_t s : r.zone_map_sectors)
        v.push_back({s, 1});
    return v;
}

TEST_F(Remote, ReadAheadWindowRequests)
{
    const std::string disk = dir.file("disk");
    mfsimage::image_recipe recipe = small_image(disk, 8192);
    recipe.objects.push_back(pattern_object(1, 7000 * 512, 71)); // fills sectors from 512 on
    mfsimage::build_result built = build_image(recipe);
    SectorServer server(disk, dir.file("log"));
    ASSERT_TRUE(server.ready());
    mount({{"MFS_DEVLIST", ":127.0.0.1"}});
    EXPECT_EQ(mfs_total_sectors(), 0u);

    struct Step {
        uint32_t sector, count;
        std::vector<Request> sent; // the requests this read adds
    };
    const Step steps[] = {
        {1000, 256, {{1000, 256}, {1256, 256}}}, // window [1256, 1512)
        {1256, 256, {{1512, 256}}},              // takes the window whole, tops it up
        {5000, 1, {{5000, 256}, {5256, 256}}},   // outside: [1512, 1768) is dropped
        {5100, 10, {}},                          // inside, 99 sectors skipped
        {5110, 300, {{5512, 256}}},              // inside; 102 left, topped up
        {5500, 0, {}},
        {5410, 200, {{5768, 256}}}, // 158 left, topped up again
        {5610, 158, {{6024, 256}}}, // exactly 256 left: still topped up
        {5768, 200, {}},            // 312 left: enough
    };
    std::vector<Request> want = mount_requests(built);
    mfs_set_readahead(1);
    for (const Step &s : steps) {
        std::vector<unsigned char> buf(size_t(s.count) * 512 + 1);
        mfs_read_sectors(buf.data(), s.sector, s.count);
        buf.pop_back();
        EXPECT_EQ(buf, file_bytes(disk, uint64_t(s.sector) * 512, size_t(s.count) * 512)) << s.sector;
        // The server logs a request once it has sent the replies before it; the
        // socket buffers hold the at most 256 sectors outstanding before a top-up.
        want.insert(want.end(), s.sent.begin(), s.sent.end());
        EXPECT_EQ(server.requests(want.size()), want) << "after the read at " << s.sector;
    }
    sentinel();
    want.push_back({kSentinel, 1});
    EXPECT_EQ(server.requests(), want);
}

// Without read-ahead, each read is one request of its own size: one per run
// that an object read touches.
TEST_F(Remote, ReadsWithoutReadAheadAskForWhatIsRead)
{
    const std::string disk = dir.file("disk");
    mfsimage::image_recipe recipe = small_image(disk, 10240);
    object_recipe o = pattern_object(42, 204800, 72);
    o.runs = {run{5000, 100}, run{9000, 300}};
    recipe.objects.push_back(o);
    mfsimage::build_result built = build_image(recipe);
    SectorServer server(disk, dir.file("log"));
    ASSERT_TRUE(server.ready());
    mount({{"MFS_DEVLIST", ":127.0.0.1"}});

    std::vector<Request> want = mount_requests(built);
    std::vector<unsigned char> buf(131072);
    EXPECT_EQ(fsid_read(42, buf.data(), 0, 131072), 131072u);
    EXPECT_EQ(buf, pattern_bytes(72, 0, 131072));
    want.insert(want.end(), {{built.objects[0].inode_sector, 1}, {5000, 100}, {9000, 156}});
    EXPECT_EQ(fsid_read(42, buf.data(), 131072, 131072), 73728u); // the inode is cached
    buf.resize(73728);
    EXPECT_EQ(buf, pattern_bytes(72, 131072, 73728));
    want.push_back({9156, 144});
    EXPECT_EQ(fsid_read(42, buf.data(), 204800, 131072), 0u);

    struct BytesCase {
        uint32_t length;
        std::vector<Request> sent;
    };
    const BytesCase cases[] = {
        {232, {{5000, 1}}},            // one sector into the scratch sector
        {1024, {{5000, 2}}},           // two whole sectors, no scratch
        {700, {{5000, 1}, {5001, 1}}}, // one whole, then the scratch
    };
    for (const BytesCase &c : cases) {
        std::vector<unsigned char> bytes(c.length);
        mfs_read_bytes(bytes.data(), 5000, c.length);
        EXPECT_EQ(bytes, file_bytes(disk, 5000 * 512, c.length)) << c.length;
        want.insert(want.end(), c.sent.begin(), c.sent.end());
    }
    sentinel();
    want.push_back({kSentinel, 1});
    EXPECT_EQ(server.requests(), want);
}

TEST_F(Remote, DiskOrdersThroughThePeer)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "halfword-swapped" : "recorder's order");
        TempDir d;
        mfsimage::image_recipe recipe = small_image(d.file("disk"));
        recipe.swap16 = swapped;
        recipe.objects.push_back(pattern_object(3, 50000, 73));
        build_image(recipe);
        SectorServer server(d.file("disk"), d.file("log"));
        ASSERT_TRUE(server.ready());
        ProbeResult r = run_probe({{"MFS_DEVLIST", ":127.0.0.1"}}, {"read", "3", "0", "131072"});
        std::vector<unsigned char> want = pattern_bytes(73, 0, 50000);
        char line[64];
        snprintf(line, sizeof line, "read 50000 crc %08x\n", mfs_crc(want.data(), 50000));
        if (swapped && host_is_big_endian()) {
            EXPECT_EQ(r.err, crc_line(d.file("disk"), 0, 232, 8) + "Failed to byte swap correctly\n");
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        }
    }
}

// A peer that takes one request and hangs up.
void hang_up_after_one_request(int listener)
{
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
        return;
    unsigned char request[12];
    size_t got = 0;
    while (got < sizeof request) {
        ssize_t r = read(fd, request + got, sizeof request - got);
        if (r <= 0)
            break;
        got += size_t(r);
    }
    close(fd);
}

TEST_F(Remote, PeerFailuresEndTheProcess)
{
    // Nothing listens yet: the connection is refused.
    ProbeResult refused = run_probe({{"MFS_DEVLIST", ":127.0.0.1"}});
    EXPECT_EQ(refused.err, "failed to connect to 127.0.0.1 - Connection refused\nFailed to connect to 127.0.0.1\n");
    EXPECT_EQ(refused.status, 1);

    ProbeResult unknown = run_probe({{"MFS_DEVLIST", ":no-such-host.invalid"}});
    EXPECT_EQ(unknown.err, "unknown host: no-such-host.invalid\nFailed to connect to no-such-host.invalid\n");
    EXPECT_EQ(unknown.status, 1);

    int listener = quillontest::listenOn(8074, 4);
    ASSERT_GE(listener, 0);
    std::thread peer(hang_up_after_one_request, listener);
    ProbeResult closed = run_probe({{"MFS_DEVLIST", ":127.0.0.1"}});
    peer.join();
    close(listener);
    EXPECT_EQ(closed.err, "vserver 127.0.0.1: connection closed\n"); // one line, then the end
    EXPECT_EQ(closed.status, 1);
}

} // namespace
