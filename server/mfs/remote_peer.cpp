// The remote vserver peer: MFS sectors asked for by number over TCP, with a
// read-ahead window of requests already sent whose replies are still on the
// connection. A failed or short exchange fails its read with a message and
// drops the connection; the next read reconnects.
#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/time.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mfs.h"
#include "mfs_messages.h"
#include "mfs_state.h"
#include "time_limit.h"

namespace {

// Drops the connection with its read-ahead window: what the peer still sends
// answers requests nobody waits for any more, and reading on would put every
// later reply out of step. The next read connects afresh.
void drop_connection(void)
{
    if (g_mfs.remote_fd >= 0)
        close(g_mfs.remote_fd);
    g_mfs.remote_fd = -1;
    g_mfs.readahead_count = 0;
}

void report_error(int error)
{
    fprintf(stderr, MSG_PEER_ERROR, g_mfs.remote_host, strerror(error));
}

int send_all(const unsigned char *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL: a peer gone away fails the read instead of raising SIGPIPE.
        ssize_t r = send(g_mfs.remote_fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            report_error(r < 0 ? errno : EPIPE);
            return -1;
        }
        p += r;
        n -= size_t(r);
    }
    return 0;
}

// Waits until the peer has sent something, at most the answer time.
int wait_answer(void)
{
    const int fd = g_mfs.remote_fd;
    if (fd >= FD_SETSIZE) {
        report_error(EBADF);
        return -1;
    }
    const unsigned seconds = time_limit(VSERVER_ANSWER_SECONDS);
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval timeout;
        timeout.tv_sec = long(seconds);
        timeout.tv_usec = 0;
        int r = select(fd + 1, &readable, nullptr, nullptr, &timeout);
        if (r > 0)
            return 0;
        if (r == 0) {
            fprintf(stderr, MSG_PEER_NO_ANSWER, g_mfs.remote_host, seconds);
            return -1;
        }
        if (errno != EINTR) {
            report_error(errno);
            return -1;
        }
    }
}

int receive_all(unsigned char *p, size_t n)
{
    while (n > 0) {
        if (wait_answer() < 0)
            return -1;
        ssize_t r = read(g_mfs.remote_fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            fprintf(stderr, MSG_PEER_CLOSED, g_mfs.remote_host);
            return -1;
        }
        if (r < 0) {
            report_error(errno);
            return -1;
        }
        p += r;
        n -= size_t(r);
    }
    return 0;
}

int discard(uint64_t n)
{
    unsigned char sink[64 * 1024];
    while (n > 0) {
        size_t chunk = n < sizeof sink ? size_t(n) : sizeof sink;
        if (receive_all(sink, chunk) < 0)
            return -1;
        n -= chunk;
    }
    return 0;
}

int request(uint32_t sector, uint32_t count)
{
    unsigned char r[VSERVER_REQUEST_SIZE];
    store_be32(r, VSERVER_CMD_READ);
    store_be32(r + 4, sector);
    store_be32(r + 8, count);
    return send_all(r, sizeof r);
}

// The exchange of one read; -1 after printing why.
int exchange(unsigned char *buffer, uint32_t sector, uint32_t count)
{
    const uint64_t s = sector;
    const uint64_t window_end = uint64_t(g_mfs.readahead_start) + g_mfs.readahead_count;
    uint32_t skip, avail;
    if (g_mfs.readahead_count != 0 && s >= g_mfs.readahead_start && s < window_end) {
        skip = uint32_t(s - g_mfs.readahead_start);
        avail = g_mfs.readahead_count - skip;
        if (avail > count) {
            g_mfs.readahead_start = sector + count;
            g_mfs.readahead_count -= skip + count;
        } else {
            g_mfs.readahead_count = 0;
        }
    } else {
        skip = g_mfs.readahead_count; // everything outstanding is stale
        avail = 0;
        g_mfs.readahead_count = 0;
    }

    if (avail < count) {
        uint32_t need = count - avail;
        uint32_t asked = need;
        if (g_mfs.readahead && need < VSERVER_READAHEAD) {
            asked = VSERVER_READAHEAD;
            g_mfs.readahead_start = sector + count;
            g_mfs.readahead_count = VSERVER_READAHEAD - need;
        }
        if (request(sector + avail, asked) < 0)
            return -1;
    }

    // Keep up to two read-ahead requests on the way.
    if (g_mfs.readahead && g_mfs.readahead_count <= VSERVER_READAHEAD) {
        if (g_mfs.readahead_count == 0)
            g_mfs.readahead_start = sector + count;
        if (request(g_mfs.readahead_start + g_mfs.readahead_count, VSERVER_READAHEAD) < 0)
            return -1;
        g_mfs.readahead_count += VSERVER_READAHEAD;
    }

    if (skip > 0 && discard(uint64_t(skip) * MFS_SECTOR_SIZE) < 0)
        return -1;
    return receive_all(buffer, size_t(uint64_t(count) * MFS_SECTOR_SIZE));
}

} // namespace

int vserver_connect(const char *host)
{
    struct hostent *he = gethostbyname(host);
    if (he == nullptr || he->h_addrtype != AF_INET || he->h_addr_list[0] == nullptr) {
        fprintf(stderr, MSG_UNKNOWN_HOST, host);
        fflush(stderr);
        return -1;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(VSERVER_PORT);
    std::memcpy(&addr.sin_addr, he->h_addr_list[0], sizeof addr.sin_addr);

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
        fprintf(stderr, MSG_CONNECT_FAILED, host, strerror(errno));
        fflush(stderr);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int rcvbuf = int(VSERVER_RCVBUF);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int vserver_read(void *buffer, uint32_t sector, uint32_t count)
{
    if (count == 0)
        return 0;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const size_t bytes = size_t(uint64_t(count) * MFS_SECTOR_SIZE);
    if (g_mfs.remote_fd < 0) {
        // The last exchange failed: start again on a fresh connection.
        g_mfs.readahead_count = 0;
        g_mfs.remote_fd = vserver_connect(g_mfs.remote_host);
    }
    if (g_mfs.remote_fd < 0 || exchange(out, sector, count) < 0) {
        fflush(stderr);
        drop_connection();
        // Never leave bytes of another read where the caller expects data.
        std::memset(out, 0, bytes);
        return -1;
    }
    if (g_mfs.swap16_mode)
        swap16_buffer(buffer, bytes);
    return 0;
}
