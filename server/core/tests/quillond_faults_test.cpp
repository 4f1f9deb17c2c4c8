// The real quillond against clients, disks and a sector peer that misbehave:
// requests that come in pieces or run long, idle and stalled clients, reads
// that cross device and partition ends, damaged runs and inode zones, a vserver
// peer that stalls, dies or answers short, restarts and start-up failures. One
// table; each case runs in a network namespace of its own with its own server,
// its limits lowered through QUILLOND_TIME_LIMIT.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "mfsimage.h"
#include "server_test_support.h"
#include "support/sockets.h"

using namespace servertest;

namespace {

using mfsimage::zone;

constexpr uint64_t MiB = 1024 * 1024;
constexpr const char *kLimit = "2";             // seconds: every time limit of the server in these tests
constexpr uint32_t kStoredInodeStart = 5000000; // where the damaged inode zone claims to be

// fsids, chosen so that each has a home slot of its own: 160 slots, of which
// 0-127 lie in the sound inode zone and 128-159 in the damaged one.
constexpr int32_t kBig = 5000;              // 8 MiB, in one device (slot 40)
constexpr int32_t kSmall = 6003;            // 3000 bytes (slot 27)
constexpr int32_t kAcross = 2001;           // one run across the end of the first device (slot 9)
constexpr int32_t kPastEnd = 4001;          // a sound run, then one past the end of MFS (slot 89)
constexpr int32_t kLostInode = 6006;        // its inode lies in the damaged zone (slot 134)
constexpr int32_t kAcrossPartitions = 3001; // one run across the end of a partition
constexpr int32_t kRemote = 5000;           // 2 MiB, read through the peer

// The images every case uses, built once.
struct Images {
    TempDir dir;
    std::string devices;                  // first of two devices (the super block names both)
    std::string partitions;               // a whole disk with a partition map
    std::string remote;                   // one device, served by the faulty peer
    uint32_t remote_trigger = 0;          // a sector halfway into kRemote's data
    std::map<int32_t, std::string> bytes; // the true bytes of each object
    std::string error;
};

// Each object's pattern is seeded with its fsid, so pattern() gives its bytes;
// runs place it (none: the builder allocates).
mfsimage::object_recipe seeded_object(int32_t fsid, uint64_t length, std::vector<mfsimage::run> runs = {})
{
    mfsimage::object_recipe o = mfsimage::pattern_object(fsid, length, static_cast<uint64_t>(fsid));
    o.runs = std::move(runs);
    return o;
}

std::string pattern(int32_t fsid, uint64_t length)
{
    std::string bytes(length, '\0');
    mfsimage::pattern_fill(static_cast<uint64_t>(fsid), 0, &bytes[0], bytes.size());
    return bytes;
}

bool build_images(Images *im)
{
    // Each fsid must have the home slot its comment names, the lost one in the
    // damaged zone.
    for (auto fsid_slot :
         std::map<int32_t, uint32_t>{{kBig, 40}, {kSmall, 27}, {kAcross, 9}, {kPastEnd, 89}, {kLostInode, 134}}) {
        if (mfsimage::hash_slot(fsid_slot.first, 160) != fsid_slot.second) {
            im->error =
                "fsid " + std::to_string(fsid_slot.first) + " is not in slot " + std::to_string(fsid_slot.second);
            return false;
        }
    }
    // Two devices: the first holds 20580 sectors, of which MFS uses 20480; its
    // last 100 sectors are a tail no read may return.
    im->devices = im->dir.file("d0.img");
    mfsimage::image_recipe two;
    two.devices = {{im->devices, 20580, 0}, {im->dir.file("d1.img"), 4096, 0}};
    mfsimage::zone_recipe lost = zone(mfsimage::zone_inode, 320, 64);
    lost.stored_start = kStoredInodeStart;
    two.zones = {zone(mfsimage::zone_inode, 64, 256), lost, zone(mfsimage::zone_media, 1024, 18000)};
    two.objects = {seeded_object(kBig, 8 * MiB), seeded_object(kSmall, 3000),
                   seeded_object(kAcross, 20 * 512, {{20470, 20}}),
                   seeded_object(kPastEnd, 16 * 512, {{21000, 8}, {4000000, 8}}), seeded_object(kLostInode, 200)};
    two.objects.back().in_inode = true;
    if (mfsimage::build(two, nullptr, &im->error) != 0)
        return false;

    // A partition map whose first MFS partition has 2100 sectors, of which MFS
    // uses 2048: a read from 2040 on continues in the second partition.
    im->partitions = im->dir.file("disk.img");
    mfsimage::image_recipe disk;
    disk.devices = {{im->partitions, 0, 0}};
    disk.partitions = {mfsimage::partition("MFS", 0, 2100), mfsimage::partition("MFS", 0, 4096)};
    disk.zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 900)};
    disk.objects = {seeded_object(kAcrossPartitions, 16 * 512, {{2040, 16}}), seeded_object(kSmall, 3000)};
    if (mfsimage::build(disk, nullptr, &im->error) != 0)
        return false;

    im->remote = im->dir.file("remote.img");
    mfsimage::image_recipe one;
    one.devices = {{im->remote, 0, 0}};
    one.zones = {zone(mfsimage::zone_inode, 64, 256), zone(mfsimage::zone_media, 1024, 8192)};
    one.objects = {seeded_object(kRemote, 2 * MiB)};
    mfsimage::build_result built;
    if (mfsimage::build(one, &built, &im->error) != 0)
        return false;
    im->remote_trigger = built.objects[0].runs[0].sector + 1024;

    im->bytes = {{kBig, pattern(kBig, 8 * MiB)},
                 {kSmall, pattern(kSmall, 3000)},
                 {kAcross, pattern(kAcross, 20 * 512)},
                 {kPastEnd, pattern(kPastEnd, 16 * 512)},
                 {kAcrossPartitions, pattern(kAcrossPartitions, 16 * 512)}};
    return true;
}

// Built on first use; removed with their folder when the test program ends.
Images *images()
{
    static Images built;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!build_images(&built))
            ADD_FAILURE() << built.error;
    }
    return &built;
}

std::string bytes_of(int32_t fsid)
{
    return images()->bytes.at(fsid);
}

// ---- client side -----------------------------------------------------------

struct Reply {
    std::string bytes;
    bool orderly = false; // ended by the server's end of stream, not by a reset or a time-out
    int error = 0;
};

Reply read_reply(int fd)
{
    Reply r;
    char buffer[65536];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            r.bytes.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        r.orderly = got == 0;
        r.error = got < 0 ? errno : 0;
        return r;
    }
}

// One request sent in one piece, read to its end.
Reply ask(const std::string &text)
{
    int fd = connect_server();
    if (fd < 0)
        return Reply();
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    Reply r = read_reply(fd);
    close(fd);
    return r;
}

void expect_whole(const Reply &r, const std::string &want, const std::string &what)
{
    EXPECT_EQ(r.bytes.size(), want.size()) << what;
    EXPECT_TRUE(r.bytes == want) << what << ": the bytes differ";
    EXPECT_TRUE(r.orderly) << what << ": " << strerror(r.error);
}

// A stream that stopped at an object the server could not read ends in a reset:
// an orderly end would pass for the stream's whole end.
void expect_reset(const Reply &r, const std::string &what)
{
    EXPECT_FALSE(r.orderly) << what;
    EXPECT_EQ(r.error, ECONNRESET) << what << ": " << (r.error != 0 ? strerror(r.error) : "an orderly end");
}

// What came is the start of the object's bytes, and not all of them.
void expect_true_prefix(const Reply &r, const std::string &want, const std::string &what)
{
    EXPECT_LT(r.bytes.size(), want.size()) << what;
    EXPECT_TRUE(want.compare(0, r.bytes.size(), r.bytes) == 0) << what << ": wrong bytes after " << r.bytes.size();
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// ---- a vserver peer of our own that misbehaves once ---------------------

enum class PeerFault { stall, die, short_reply };

// Serves the sectors of an image file on 127.0.0.1:8074. The first request
// that reaches the trigger sector meets the fault: a stall answers it and every
// later request on that connection with nothing; a short reply sends half of
// it, then nothing; a death closes the connection and stops listening until
// listen_again(). Later connections are served soundly.
class FaultyPeer {
public:
    FaultyPeer(const std::string &image, PeerFault fault, uint32_t trigger)
        : image_(image), fault_(fault), trigger_(trigger)
    {
        ok_ = listen_again();
    }
    ~FaultyPeer()
    {
        stop_listening();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_)
            shutdown(fd, SHUT_RDWR);
        for (std::thread &t : workers_)
            t.join();
    }
    bool ok() const { return ok_; }
    bool fault_met() const { return fault_met_; }

    bool listen_again()
    {
        stop_listening();
        const int fd = quillontest::listenOn(8074, 4);
        if (fd < 0)
            return false;
        listener_ = fd;
        acceptor_ = std::thread([this, fd] { accept_loop(fd); });
        return true;
    }

    void stop_listening()
    {
        if (listener_ < 0)
            return;
        shutdown(listener_, SHUT_RDWR); // wakes the accept
        acceptor_.join();
        close(listener_);
        listener_ = -1;
    }

private:
    void accept_loop(int listener)
    {
        for (;;) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    static bool read_full(int fd, unsigned char *p, size_t n)
    {
        while (n > 0) {
            ssize_t got = read(fd, p, n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    static uint32_t be32(const unsigned char *p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }

    void serve(int fd)
    {
        std::string sectors;
        bool silent = false;
        unsigned char request[12];
        while (read_full(fd, request, sizeof request)) {
            const uint32_t first = be32(request + 4), count = be32(request + 8);
            if (silent)
                continue; // keeps taking requests, answers none
            sectors.assign(size_t(count) * 512, '\0');
            ssize_t got = pread(image_fd(), &sectors[0], sectors.size(), off_t(first) * 512);
            (void)got; // past the end of the file: zeros
            size_t length = sectors.size();
            if (!fault_met_ && uint64_t(first) + count > trigger_) {
                fault_met_ = true;
                if (fault_ == PeerFault::die) {
                    stop_listening_from_worker();
                    break;
                }
                silent = true;
                if (fault_ == PeerFault::stall)
                    continue;
                length /= 2;
            }
            if (send(fd, sectors.data(), length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
                break;
        }
        shutdown(fd, SHUT_RDWR);
    }

    // A dying peer takes its listener with it; the test starts it again.
    void stop_listening_from_worker() { shutdown(listener_, SHUT_RDWR); }

    int image_fd()
    {
        std::call_once(open_once_, [this] { fd_ = open(image_.c_str(), O_RDONLY); });
        return fd_;
    }

    std::string image_;
    PeerFault fault_;
    uint32_t trigger_;
    bool ok_ = false;
    std::atomic<bool> fault_met_{false};
    std::atomic<int> listener_{-1};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::once_flag open_once_;
    int fd_ = -1;
};

// ---- the table ---------------------------------------------------------------

struct Station {
    TempDir work;
    Quillond server;

    // The server's environment: the disk, the lowered limits and more.
    static Environment environment(const std::string &image, const Environment &more = {})
    {
        Environment all = {{"MFS_DEVICE", image}, {"QUILLOND_TIME_LIMIT", kLimit}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    bool start(const std::string &image, const Environment &more = {})
    {
        return server.start_env(work.path(), environment(image, more), true);
    }
    std::string log() const { return server.out(); }
    bool alive()
    {
        server.wait_for("\x01", 0); // only notes an end that has happened
        return server.status() < 0;
    }
};

struct Case {
    const char *name;
    std::function<void(Station &)> run;
};

// The request is the first read only: a late piece or the rest of a long
// request must not cost the client the tail of its reply.
void request_in_two_pieces(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    int fd = connect_server();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "TYSTREAM 5000", 13, MSG_NOSIGNAL), 13);
    ASSERT_TRUE(s.server.wait_for("buf = 'TYSTREAM 5000'\n")) << s.log();
    ASSERT_EQ(send(fd, "\r\n", 2, MSG_NOSIGNAL), 2); // a line end sent late
    Reply r = read_reply(fd);
    close(fd);
    expect_whole(r, bytes_of(kBig), "two pieces");
}

void request_over_1024_bytes(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    const std::string request = "TYSTREAM 5000" + std::string(3000, '/');
    expect_whole(ask(request), bytes_of(kBig), "a request of 3013 bytes in one send");
    EXPECT_NE(s.log().find("buf = '" + request.substr(0, 1024) + "'\n"), std::string::npos);
    EXPECT_EQ(count_of(s.log(), "-> '"), 1u) << s.log();
}

void idle_client_is_dropped(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    int idle = connect_server();
    ASSERT_GE(idle, 0);
    // The next client waits behind the idle one until the request wait is over.
    Reply next = ask("TYSTREAM 6003");
    expect_whole(next, bytes_of(kSmall), "the client after the idle one");
    Reply nothing = read_reply(idle);
    close(idle);
    EXPECT_EQ(nothing.bytes, "");
    EXPECT_TRUE(nothing.orderly) << strerror(nothing.error);
    const std::string log = s.log();
    size_t empty = log.find("SERVER: We got a message! buf = ''\nBogus command... ''\n");
    ASSERT_NE(empty, std::string::npos) << log;
    EXPECT_LT(empty, log.find("buf = 'TYSTREAM 6003'"));
}

void client_that_stops_reading_is_dropped(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    int stalled = connect_server(4096);
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(send(stalled, "TYSTREAM 5000/6003", 18, MSG_NOSIGNAL), 18);
    ASSERT_TRUE(s.server.wait_for("exporting fsid 5000")) << s.log();
    Reply next = ask("TYSTREAM 6003");
    close(stalled);
    expect_whole(next, bytes_of(kSmall), "the client after the stalled one");
    const std::string log = s.log();
    size_t broken = log.find("Attempted to write to a broken socket\n");
    size_t failed = log.find("#1 failed to write to stdout\n");
    ASSERT_NE(broken, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_LT(broken, failed);
    EXPECT_LT(failed, log.find("buf = 'TYSTREAM 6003'"));
    EXPECT_EQ(count_of(log, "-> '6003'\n"), 1u) << "the stalled request went on: " << log;
}

void client_that_resets_is_reported(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    int fd = connect_server(8192);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "TYSTREAM 5000", 13, MSG_NOSIGNAL), 13);
    char some[4096];
    ASSERT_GT(recv(fd, some, sizeof some, 0), 0);
    struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd); // a reset, not an end of stream
    expect_whole(ask("TYSTREAM 6003"), bytes_of(kSmall), "the next client");
    const std::string log = s.log();
    size_t failed = log.find("#1 failed to write to stdout\n");
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_EQ(count_of(log, "Attempted to write to a broken socket\n"), 1u) << log;
    EXPECT_LT(log.find("Attempted to write to a broken socket\n"), failed);
}

void run_across_two_devices(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices)); // the super block lists both devices
    expect_whole(ask("TYSTREAM 2001"), bytes_of(kAcross), "a run across the end of the first device");
    expect_whole(ask("TYSTREAM 2001/6003"), bytes_of(kAcross) + bytes_of(kSmall), "and on");
}

void run_across_a_partition_end(Station &s)
{
    // Sector 0 of a whole disk is the map, not a super block: the disk is named
    // in MFS_DEVLIST.
    ASSERT_TRUE(s.start(images()->partitions, {{"MFS_DEVLIST", images()->partitions}})) << s.log();
    EXPECT_NE(s.log().find("Found 2 MFS partitions\n"), std::string::npos) << s.log();
    expect_whole(ask("TYSTREAM 3001"), bytes_of(kAcrossPartitions), "a run across the end of a partition");
    expect_whole(ask("TYSTREAM 6003"), bytes_of(kSmall), "and on");
}

void run_past_the_end(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    Reply r = ask("TYSTREAM 4001/6003");
    // The sound run, then the request ends; the reset may throw away some of it.
    EXPECT_LE(r.bytes.size(), 8u * 512) << "nothing past the sound run";
    expect_true_prefix(r, bytes_of(kPastEnd), "the sound run");
    expect_reset(r, "a run past the end of MFS");
    EXPECT_NE(s.log().find("Failed to map sector 4000000\n"), std::string::npos) << s.log();
    EXPECT_EQ(s.log().find("-> '6003'"), std::string::npos) << "the rest of that request is not served";
    expect_whole(ask("TYSTREAM 6003"), bytes_of(kSmall), "the next request");
    EXPECT_TRUE(s.alive());
}

void inode_zone_past_the_end(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    Reply r = ask("TYSTREAM 6006/6003");
    EXPECT_EQ(r.bytes, "");
    expect_reset(r, "an inode past the end of MFS");
    const std::string sector = std::to_string(kStoredInodeStart + 2 * (134 - 128));
    EXPECT_NE(s.log().find("Failed to map sector " + sector + "\n"), std::string::npos) << s.log();
    expect_whole(ask("TYSTREAM 5000"), bytes_of(kBig), "the next request");
    EXPECT_TRUE(s.alive());
}

// The peer misbehaves halfway through the first download; that download ends
// early with true bytes only and a message, and the next one is whole.
void peer_fault(Station &s, PeerFault fault, const std::string &message)
{
    FaultyPeer peer(images()->remote, fault, images()->remote_trigger);
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(s.start(images()->remote, {{"MFS_DEVLIST", ":127.0.0.1"}})) << s.log();
    const std::string want = pattern(kRemote, 2 * MiB);
    Reply first = ask("TYSTREAM 5000/5000");
    EXPECT_TRUE(peer.fault_met());
    expect_true_prefix(first, want, "the download that met the fault");
    expect_reset(first, "the download that met the fault");
    EXPECT_NE(s.log().find(message), std::string::npos) << s.log();
    EXPECT_EQ(count_of(s.log(), "-> '5000'\n"), 1u) << "the request went on after the failure";
    if (fault == PeerFault::die) {
        // Gone for good: the next read cannot connect and fails alike.
        Reply refused = ask("TYSTREAM 5000");
        EXPECT_EQ(refused.bytes, "");
        EXPECT_NE(s.log().find("failed to connect to 127.0.0.1 - Connection refused\n"), std::string::npos) << s.log();
        ASSERT_TRUE(peer.listen_again());
    }
    expect_whole(ask("TYSTREAM 5000"), want, "the next download, on a fresh connection");
    EXPECT_TRUE(s.alive());
}

void restart_after_a_download(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    expect_whole(ask("TYSTREAM 6003"), bytes_of(kSmall), "before the restart");
    EXPECT_EQ(s.server.stop(SIGTERM), 0);
    // The server closed first, so that connection now sits in TIME_WAIT on 3565.
    Quillond again;
    ASSERT_TRUE(again.start_env(s.work.path(), Station::environment(images()->devices), true)) << again.out();
    expect_whole(ask("TYSTREAM 6003"), bytes_of(kSmall), "after the restart");
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

void startup_failures_exit_one(Station &s)
{
    // Another live listener on the port, even one that allows address reuse.
    int holder = quillontest::bindPort(3565, quillontest::Interface::any, true, 1);
    ASSERT_GE(holder, 0);
    RunResult bound =
        run_program(quillond_command({"-n"}), s.work.path(), {{"MFS_DEVICE", images()->devices}}, {"MFS_DEVLIST"});
    close(holder);
    EXPECT_EQ(bound.status, 1);
    EXPECT_NE(bound.err.find("Bad binding in the server: Address already in use\n"), std::string::npos) << bound.err;

    // No descriptor left for the socket once MFS is mounted: raise the limit
    // one at a time until the mount gets through and the socket is what fails.
    // The leak checker of a sanitizer build needs descriptors of its own at exit.
    const char *sanitizer = getenv("ASAN_OPTIONS");
    const Environment env = {{"MFS_DEVICE", images()->devices},
                             {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"}};
    bool seen = false;
    for (int limit = 3; limit < 64 && !seen; ++limit) {
        std::vector<std::string> command = {"prlimit", "--nofile=" + std::to_string(limit)};
        for (const std::string &word : quillond_command({"-n"}))
            command.push_back(word);
        RunResult r = run_program(command, s.work.path(), env, {"MFS_DEVLIST"}, 20);
        if (r.err.find("Can't open a socket") == std::string::npos) {
            ASSERT_NE(r.status, 0) << "started with " << limit << " descriptors and no failure: " << r.out << r.err;
            continue;
        }
        seen = true;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out.find("Waiting"), std::string::npos);
    }
    EXPECT_TRUE(seen) << "no descriptor limit made the socket fail";
}

// The lowest descriptor number a process does not use.
int lowest_free_descriptor(pid_t pid)
{
    std::vector<bool> used(4096, false);
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (d == nullptr)
        return -1;
    while (struct dirent *e = readdir(d)) {
        int n = atoi(e->d_name);
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && n < 4096)
            used[size_t(n)] = true;
    }
    closedir(d);
    int n = 0;
    while (used[size_t(n)])
        ++n;
    return n;
}

void accept_failures_are_paced(Station &s)
{
    ASSERT_TRUE(s.start(images()->devices));
    const std::string pid = std::to_string(s.server.pid());
    const int lowest = lowest_free_descriptor(s.server.pid());
    ASSERT_GT(lowest, 2);
    struct rlimit own;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    // The soft limit only, so that it can be raised again.
    ASSERT_EQ(run_program({"prlimit", "--pid", pid, "--nofile=" + std::to_string(lowest) + ":"}, s.work.path()).status,
              0);
    int fd = connect_server();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "TYSTREAM 6003", 13, MSG_NOSIGNAL), 13);
    ASSERT_TRUE(s.server.wait_for("Can't accept a connection: Too many open files\n")) << s.log();
    sleep(3);
    const size_t failures = count_of(s.log(), "Can't accept a connection");
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 5u) << "more than one failure a second";
    EXPECT_LT(s.log().size(), 4096u);
    ASSERT_EQ(
        run_program({"prlimit", "--pid", pid, "--nofile=" + std::to_string(own.rlim_cur) + ":"}, s.work.path()).status,
        0);
    // The pending client is served once descriptors are free again.
    Reply r = read_reply(fd);
    close(fd);
    expect_whole(r, bytes_of(kSmall), "the client that waited");
}

const Case kCases[] = {
    {"RequestInTwoPieces", request_in_two_pieces},
    {"RequestOver1024Bytes", request_over_1024_bytes},
    {"IdleClient", idle_client_is_dropped},
    {"ClientThatStopsReading", client_that_stops_reading_is_dropped},
    {"ClientThatResets", client_that_resets_is_reported},
    {"RunAcrossTwoDevices", run_across_two_devices},
    {"RunAcrossAPartitionEnd", run_across_a_partition_end},
    {"RunPastTheEndOfMfs", run_past_the_end},
    {"InodeZonePastTheEndOfMfs", inode_zone_past_the_end},
    {"PeerThatStalls",
     [](Station &s) { peer_fault(s, PeerFault::stall, "vserver 127.0.0.1: no answer for 2 seconds\n"); }},
    {"PeerThatDies", [](Station &s) { peer_fault(s, PeerFault::die, "vserver 127.0.0.1: connection closed\n"); }},
    {"PeerThatAnswersShort",
     [](Station &s) { peer_fault(s, PeerFault::short_reply, "vserver 127.0.0.1: no answer for 2 seconds\n"); }},
    {"RestartRightAfterADownload", restart_after_a_download},
    {"StartUpFailures", startup_failures_exit_one},
    {"AcceptFailures", accept_failures_are_paced},
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class QuillondFaults : public testing::TestWithParam<Case> {};

TEST_P(QuillondFaults, InANetworkOfItsOwn)
{
    ASSERT_TRUE(images()->error.empty()) << images()->error;
    std::string why;
    ASSERT_TRUE(enter_fresh_network(&why)) << why;
    Station station;
    GetParam().run(station);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuillondFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &c) { return std::string(c.param.name); });

} // namespace
