/*
 * Pushes a buffer out on a non-blocking connection: send_all sends until the connection has no
 * room, lets wait_writable wait for some, and sends again. g_pipe_signalled is shared with the
 * SIGPIPE handler, which sets it through send_all_pipe_signalled after printing the broken-socket
 * line, so that broken prints the line only if the handler did not.
 */
#include "send_all.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include "server_constants.h"
#include "server_messages.h"
#include "time_limit.h"

namespace {

volatile sig_atomic_t g_pipe_signalled = 0;

// 1 when the connection has room, 0 after the stall time, -1 on an error.
int wait_writable(int connection)
{
    // FD_SET on a descriptor outside this range would write outside the set.
    if (connection < 0 || connection >= FD_SETSIZE)
        return -1;
    const unsigned seconds = time_limit(SEND_STALL_SECONDS);
    for (;;) {
        // Set and timeout are rebuilt each round because select may change both; an interrupted
        // wait therefore starts again with the full limit.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(connection, &writable);
        struct timeval timeout;
        timeout.tv_sec = long(seconds);
        timeout.tv_usec = 0;
        int r = select(connection + 1, nullptr, &writable, nullptr, &timeout);
        if (r >= 0)
            return r > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

int broken(void)
{
    if (!g_pipe_signalled) {
        fputs(MSG_BROKEN_SOCKET, stdout);
        fflush(stdout);
    }
    return -1;
}

} // namespace

void send_all_pipe_signalled(void)
{
    g_pipe_signalled = 1;
}

int send_all(int connection, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        // Cleared before each send, so that a signal from an earlier failure does not silence the
        // message for this one.
        g_pipe_signalled = 0;
        ssize_t sent = send(connection, p, length, 0);
        if (sent > 0) {
            p += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int room = wait_writable(connection);
            if (room > 0)
                continue;
            if (room == 0) {
                // The client stopped taking bytes: give up on it for the whole request.
                g_pipe_signalled = 0;
                shutdown(connection, SHUT_RDWR);
            }
        }
        return broken();
    }
    return 0;
}
