// vserver: serves the sectors of MFS image files to the reader's remote peer
// protocol on TCP port 8074. Each request is 12 bytes, three big-endian 32-bit
// words (command 1, first sector, sector count); the reply is exactly count
// sectors, no header. Requests may be logged, one line each, for tests.
#include "sector_source.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Start-up goes in a fixed order: arguments, images, log file, listening socket, and only then the
// ready line on stdout, so a parent process that has read that line can connect. Connections are
// numbered from 1 as they are accepted, and serve runs each one on a detached thread, or in main
// itself with -1. The threads share one sector_source, used only through its const read, and the
// log file, which log_mutex guards. A failure while serving ends that connection's replies, not
// the process.
constexpr uint32_t read_command = 1;
// Bounds the memory per connection, whatever count a client asks for: 1000 sectors go out as 256,
// 256, 256 and 232.
constexpr uint32_t reply_sectors = 256; // a reply is streamed this many sectors at a time

struct settings {
    std::string address = "127.0.0.1";
    unsigned port = 8074;
    std::string log_path;
    bool once = false;
    bool raw = false;
    std::vector<std::string> images;
};

std::mutex log_mutex;
// Set by main before the first connection is accepted and null without -l, so log_request can test
// it before taking the lock.
FILE *log_file = nullptr;

void log_request(unsigned connection, uint32_t command, uint32_t first, uint32_t count)
{
    if (!log_file)
        return;
    std::lock_guard<std::mutex> lock(log_mutex);
    std::fprintf(log_file, "conn=%u cmd=%u sector=%u count=%u\n", connection, unsigned(command), unsigned(first),
                 unsigned(count));
    std::fflush(log_file); // a test may read the log while we run
}

int usage()
{
    std::fprintf(stderr, "usage: vserver [-b ADDRESS] [-p PORT] [-l LOGFILE] [-1] [-r] IMAGE...\n"
                         "  serves the MFS sectors of the images (concatenated, each counted in whole\n"
                         "  1024-sector units; a partition map on the first is followed unless -r)\n"
                         "  -b  address to listen on (default 127.0.0.1)   -p  port (default 8074)\n"
                         "  -l  append one line per request to LOGFILE: conn=N cmd=C sector=S count=K\n"
                         "  -1  serve one connection, then exit\n");
    return 2;
}

// Options and images may be mixed in any order. Returns -1 for an unknown option, a missing value,
// a bad port or no image at all, which main turns into the usage text and exit status 2.
int parse_args(int argc, char **argv, settings *s)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Advances i past the value, so the loop does not take it for an option or an image.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return -1;
            *out = argv[++i];
            return 0;
        };
        std::string v;
        if (a == "-b") {
            if (value(&s->address) != 0)
                return -1;
        } else if (a == "-p") {
            if (value(&v) != 0)
                return -1;
            char *end = nullptr;
            unsigned long p = std::strtoul(v.c_str(), &end, 10);
            // An empty string would otherwise parse as 0, and *end catches trailing text such as
            // "80x". The upper bound keeps the later cast to 16 bits from changing the port.
            if (v.empty() || *end || p > 65535)
                return -1;
            s->port = unsigned(p);
        } else if (a == "-l") {
            if (value(&s->log_path) != 0)
                return -1;
        } else if (a == "-1") {
            s->once = true;
        } else if (a == "-r") {
            s->raw = true;
        } else if (!a.empty() && a[0] == '-') {
            return -1;
        } else {
            s->images.push_back(a);
        }
    }
    return s->images.empty() ? -1 : 0;
}

// Returns 1 when all n bytes came, 0 when the peer closed before the first one, and -1 on an error
// or a close partway. It loops because TCP may deliver a request in pieces.
int read_full(int fd, unsigned char *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::recv(fd, p + done, n - done, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return done == 0 && r == 0 ? 0 : -1;
        done += size_t(r);
    }
    return 1;
}

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE.
int send_full(int fd, const unsigned char *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::send(fd, p + done, n - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        done += size_t(r);
    }
    return 0;
}

uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void serve(int fd, unsigned connection, const sector_source *source)
{
    std::vector<unsigned char> buffer(size_t(reply_sectors) * mfsimage::sector_bytes);
    unsigned char request[12];
    // Once the peer stops taking replies, the requests it had already sent are
    // still read and logged: a test reads the log for the whole request sequence.
    bool replying = true;
    for (;;) {
        int r = read_full(fd, request, sizeof request);
        if (r <= 0)
            break; // the peer is done (or sent a partial request)
        uint32_t command = be32(request), first = be32(request + 4), count = be32(request + 8);
        // Logged before the command is checked and before any reply byte goes out, so refused
        // commands are recorded too and a client holding its reply finds the line already written.
        log_request(connection, command, first, count);
        if (command != read_command) {
            std::fprintf(stderr, "vserver: connection %u: unknown command %u, closing\n", connection,
                         unsigned(command));
            break; // no reply length is known for it
        }
        // done is 64 bits wide so that first + done cannot wrap: first 4294967295 with count 2
        // reaches sector 4294967296, which reads as zeros, not sector 0. A count of 0 sends
        // nothing.
        for (uint64_t done = 0; replying && done < count;) {
            uint32_t n = uint32_t(std::min<uint64_t>(reply_sectors, count - done));
            std::string error;
            if (source->read(first + done, n, buffer.data(), &error) != 0) {
                std::fprintf(stderr, "vserver: %s\n", error.c_str());
                // The reply has no header to carry an error, so a failed read can only be shown by
                // ending the stream short.
                replying = false;
                break;
            }
            replying = send_full(fd, buffer.data(), size_t(n) * mfsimage::sector_bytes) == 0;
            done += n;
        }
        // Only the sending side is shut: the peer sees end of stream instead of waiting for the
        // missing sectors, while later requests can still be received and logged.
        if (!replying)
            ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    settings s;
    if (parse_args(argc, argv, &s) != 0)
        return usage();
    std::signal(SIGPIPE, SIG_IGN);
    sector_source source;
    std::string error;
    if (source.open(s.images, s.raw, &error) != 0) {
        std::fprintf(stderr, "vserver: %s\n", error.c_str());
        return 1;
    }
    if (!s.log_path.empty()) {
        // Append mode keeps the lines of earlier runs.
        log_file = std::fopen(s.log_path.c_str(), "a");
        if (!log_file) {
            std::fprintf(stderr, "vserver: cannot open %s: %s\n", s.log_path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port));
    if (inet_pton(AF_INET, s.address.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "vserver: bad address %s\n", s.address.c_str());
        return 1;
    }
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind while old connections linger in TIME_WAIT. The
    // chain stops at the first call that fails, so errno still belongs to it when the message is
    // printed.
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) {
        std::fprintf(stderr, "vserver: cannot listen on %s:%u: %s\n", s.address.c_str(), s.port, std::strerror(errno));
        return 1;
    }
    std::printf("vserver: %u sectors%s on %s:%u\n", source.total_sectors(),
                source.mfs_partitions() ? " (through the partition map)" : "", s.address.c_str(), s.port);
    // stdout is fully buffered when it is a pipe, so without the flush a process waiting for this
    // line would not see it.
    std::fflush(stdout);
    for (unsigned connection = 1;; connection++) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            // A signal or a client that gave up before being accepted is no reason to stop. The
            // loop still increments connection, so that number is skipped in the log.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::fprintf(stderr, "vserver: accept: %s\n", std::strerror(errno));
            return 1;
        }
        // Closing the listener first frees the port and takes no further clients. Serving on this
        // thread makes main wait for the connection to end before it closes the log and exits.
        if (s.once) {
            ::close(listener);
            serve(fd, connection, &source);
            break;
        }
        // The thread takes over fd, which serve closes, but only borrows source, which lives in
        // main's frame.
        std::thread(serve, fd, connection, &source).detach();
    }
    if (log_file)
        std::fclose(log_file);
    return 0;
}
