#include "relay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first read of a connection is the request, as quillond takes it.
constexpr size_t request_read_size = 4096;
constexpr size_t reply_buffer_size = 65536;

double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int milliseconds_until(double deadline)
{
    const double left = deadline - now_seconds();
    if (left <= 0)
        return 0;
    return int(left * 1000) + 1;
}

// Polls one descriptor for events until deadline; its revents, 0 at the deadline.
short wait_for(int fd, short events, double deadline)
{
    for (;;) {
        pollfd p = {fd, events, 0};
        const int r = poll(&p, 1, milliseconds_until(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
    }
}

// A close the peer sees as a reset: what it has not read yet is thrown away on its side.
void reset(int fd)
{
    linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// Waits until everything sent on fd has been acknowledged, so that the bytes
// counted as passed are with the client before a reset can drop them.
void wait_delivered(int fd, double deadline)
{
    for (;;) {
        int queued = 0;
        if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0 || now_seconds() >= deadline)
            return;
        timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int connect_server(const sockaddr_in &address, double deadline)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK);
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(s);
        return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if ((wait_for(s, POLLOUT, deadline) & POLLOUT) == 0 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0) {
        close(s);
        return -1;
    }
    return s;
}

int send_whole(int fd, const char *data, size_t length, double deadline)
{
    while (length > 0) {
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        if ((wait_for(fd, POLLOUT, deadline) & POLLOUT) == 0)
            return -1;
    }
    return 0;
}

bool has_prefix(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

bool is_old_request(const std::string &request)
{
    return has_prefix(request, "TYSTREAM") || has_prefix(request, "SHOWING") || has_prefix(request, "DELETE");
}

bool is_stream_request(const std::string &request)
{
    return has_prefix(request, "TYSTREAM") || has_prefix(request, "TYRESUME");
}

relay_result relay_connection(int client, const relay_plan &plan,
                              const std::function<relay_cut(const std::string &request)> &cut_for)
{
    relay_result result;
    const double silence = plan.silence_seconds;
    double last_progress = now_seconds();

    char request[request_read_size];
    const short ready = wait_for(client, POLLIN, last_progress + silence);
    if (ready == 0) {
        reset(client);
        return result;
    }
    const ssize_t got = read(client, request, sizeof request);
    if (got < 0) {
        reset(client);
        return result;
    }
    result.request.assign(request, size_t(got));
    bool client_done = got == 0; // the client will send nothing more

    if (plan.old_server && !is_old_request(result.request)) {
        close(client); // what a server that does not know the request does
        result.how = relay_end::refused;
        return result;
    }

    const relay_cut cut = cut_for(result.request);
    const int64_t cut_after = cut.after;
    int server = connect_server(plan.server, now_seconds() + silence);
    if (server < 0 || send_whole(server, request, size_t(got), now_seconds() + silence) != 0) {
        if (server >= 0)
            close(server);
        reset(client);
        return result;
    }
    if (client_done)
        shutdown(server, SHUT_WR);

    static char reply[reply_buffer_size];
    size_t pending_start = 0, pending_end = 0;
    bool server_done = false;
    const double start = now_seconds();
    last_progress = start;
    for (;;) {
        const size_t pending = pending_end - pending_start;
        if (pending == 0 && server_done)
            break;
        // More reply than the cut lets through: the client has its bytes, then a reset.
        if (cut_after >= 0 && pending > 0 && result.reply_bytes == uint64_t(cut_after)) {
            if (cut.orderly) {
                close(server);
                server = -1;
                break;
            }
            wait_delivered(client, now_seconds() + silence);
            reset(client);
            close(server);
            result.how = relay_end::cut;
            return result;
        }
        const double now = now_seconds();
        if (now - last_progress >= silence) {
            reset(client);
            reset(server);
            return result; // a peer stalled
        }
        size_t allowed = pending;
        double wake = last_progress + silence;
        if (cut_after >= 0)
            allowed = std::min<uint64_t>(allowed, uint64_t(cut_after) - result.reply_bytes);
        if (plan.bytes_per_second > 0 && pending > 0) {
            const double earned = double(plan.bytes_per_second) * (now - start);
            const uint64_t budget = earned > double(result.reply_bytes) ? uint64_t(earned) - result.reply_bytes : 0;
            allowed = std::min<uint64_t>(allowed, budget);
            if (allowed == 0) {
                // Wake when a small piece more is earned, not for every byte.
                const uint64_t piece = std::max<uint64_t>(1, std::min<uint64_t>(pending, plan.bytes_per_second / 100));
                wake = std::min(wake, start + double(result.reply_bytes + piece) / double(plan.bytes_per_second));
            }
        }

        // The server is polled only when its next bytes can be taken: a hang-up
        // reported while the buffer still holds bytes for the client would
        // otherwise wake the loop at once, over and over, and its read would
        // overwrite those bytes.
        pollfd fds[2] = {{client, 0, 0}, {pending == 0 && !server_done ? server : -1, POLLIN, 0}};
        if (!client_done)
            fds[0].events |= POLLIN;
        if (allowed > 0)
            fds[0].events |= POLLOUT;
        const int r = poll(fds, 2, milliseconds_until(wake));
        if (r < 0 && errno != EINTR) {
            reset(client);
            reset(server);
            return result; // the relay cannot go on: no end passes for a whole reply
        }
        if (r <= 0)
            continue;

        if (client_done && (fds[0].revents & (POLLHUP | POLLERR))) {
            reset(client);
            close(server);
            return result; // the client is gone
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char more[4096];
            const ssize_t n = recv(client, more, sizeof more, MSG_DONTWAIT);
            if (n > 0) {
                // Whatever else the client says goes on too, if the server takes it now.
                (void)!send(server, more, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
                last_progress = now_seconds();
            } else if (n == 0) {
                client_done = true;
                shutdown(server, SHUT_WR);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                reset(client);
                close(server);
                return result; // the client is gone
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(server, reply, sizeof reply, MSG_DONTWAIT);
            if (n > 0) {
                pending_start = 0;
                pending_end = size_t(n);
                last_progress = now_seconds();
            } else if (n == 0) {
                server_done = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                reset(client);
                close(server);
                return result; // the server reset its end
            }
        }
        if (allowed > 0 && (fds[0].revents & POLLOUT)) {
            const ssize_t n = send(client, reply + pending_start, allowed, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                pending_start += size_t(n);
                result.reply_bytes += uint64_t(n);
                last_progress = now_seconds();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                reset(client);
                close(server);
                return result;
            }
        }
    }
    if (server >= 0)
        close(server);

    // An orderly end: the client reads the end of the stream, then closes; what
    // it still sends is dropped, for the silence time at most.
    shutdown(client, SHUT_WR);
    const double deadline = now_seconds() + silence;
    while (!client_done && (wait_for(client, POLLIN, deadline) & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char sink[4096];
        const ssize_t n = recv(client, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    close(client);
    result.how = server < 0 ? relay_end::closed : relay_end::end;
    return result;
}

std::string log_line(const relay_result &result)
{
    std::string line;
    for (unsigned char c : result.request) {
        if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else if (c == '\t')
            line += "\\t";
        else if (c == '\\')
            line += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            line += hex;
        } else
            line += char(c);
    }
    static const char *const ends[] = {"end", "cut", "refused", "reset", "closed"};
    line += "\t" + std::to_string(result.reply_bytes) + "\t" + ends[int(result.how)] + "\n";
    return line;
}
