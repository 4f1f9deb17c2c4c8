// The remote vserver peer: MFS sectors asked for by number over TCP, with a
// read-ahead window of requests already sent whose replies are still on the
// connection.
#include <arpa/inet.h>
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

namespace {

// A failing or closed connection ends the process without a message.
void send_all(const unsigned char *p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL: a peer gone away ends the process with status 1, not SIGPIPE.
    ssize_t r = send(g_mfs.remote_fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) mfs_exit_silently();
    p += r;
    n -= size_t(r);
  }
}

void receive_all(unsigned char *p, size_t n) {
  while (n > 0) {
    ssize_t r = read(g_mfs.remote_fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) mfs_exit_silently();
    p += r;
    n -= size_t(r);
  }
}

void discard(uint64_t n) {
  unsigned char sink[64 * 1024];
  while (n > 0) {
    size_t chunk = n < sizeof sink ? size_t(n) : sizeof sink;
    receive_all(sink, chunk);
    n -= chunk;
  }
}

void request(uint32_t sector, uint32_t count) {
  unsigned char r[VSERVER_REQUEST_SIZE];
  store_be32(r, VSERVER_CMD_READ);
  store_be32(r + 4, sector);
  store_be32(r + 8, count);
  send_all(r, sizeof r);
}

}  // namespace

int vserver_connect(const char *host) {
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
    if (fd >= 0) close(fd);
    return -1;
  }
  int rcvbuf = int(VSERVER_RCVBUF);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void vserver_read(void *buffer, uint32_t sector, uint32_t count) {
  if (count == 0) return;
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
    skip = g_mfs.readahead_count;  // everything outstanding is stale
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
    request(sector + avail, asked);
  }

  // Keep up to two read-ahead requests on the way.
  if (g_mfs.readahead && g_mfs.readahead_count <= VSERVER_READAHEAD) {
    if (g_mfs.readahead_count == 0) g_mfs.readahead_start = sector + count;
    request(g_mfs.readahead_start + g_mfs.readahead_count, VSERVER_READAHEAD);
    g_mfs.readahead_count += VSERVER_READAHEAD;
  }

  if (skip > 0) discard(uint64_t(skip) * MFS_SECTOR_SIZE);
  uint64_t bytes = uint64_t(count) * MFS_SECTOR_SIZE;
  receive_all(static_cast<unsigned char *>(buffer), size_t(bytes));
  if (g_mfs.swap16_mode) swap16_buffer(buffer, size_t(bytes));
}
