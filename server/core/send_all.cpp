#include "send_all.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

int send_all(int connection, const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    ssize_t sent = send(connection, p, length, 0);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return -1;
    p += sent;
    length -= static_cast<size_t>(sent);
  }
  return 0;
}
