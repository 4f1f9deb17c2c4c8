#include "serve_loop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol.h"
#include "send_all.h"
#include "server_constants.h"
#include "server_messages.h"
#include "time_limit.h"

namespace {

// Process-wide so that stop_handler can close it.
volatile sig_atomic_t listen_socket = -1;

fd_set readable_set;

// One extra byte keeps a request of a full REQUEST_SIZE bytes terminated.
char request[REQUEST_SIZE + 1];

void install(int signal_number, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void pause_seconds(unsigned seconds)
{
    struct timespec pause;
    pause.tv_sec = time_t(seconds);
    pause.tv_nsec = 0;
    nanosleep(&pause, nullptr);
}

// Sends and waits of a connection never block beyond their time limits.
void make_non_blocking(int connection)
{
    int flags = fcntl(connection, F_GETFL, 0);
    if (flags >= 0)
        fcntl(connection, F_SETFL, flags | O_NONBLOCK);
}

// Ends a reply in order: the client gets an end of stream after the last byte,
// and what it still sends (the rest of a long request, a late line end) is
// read and dropped until it closes its end, for LINGER_SECONDS at most. Closing
// with unread bytes would reset the connection and throw away the tail of the
// reply that is still queued for the client.
void finish_connection(int connection)
{
    shutdown(connection, SHUT_WR);
    const time_t deadline = time(nullptr) + time_t(time_limit(LINGER_SECONDS));
    char sink[4096];
    for (;;) {
        const time_t now = time(nullptr);
        if (now >= deadline)
            break;
        const int ready = wait_readable(connection, int(deadline - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            break;
        const ssize_t got = read(connection, sink, sizeof sink);
        if (got == 0)
            break; // the client has closed its end
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
    }
    close(connection);
}

// Ends a stream that stopped short with a reset, at once: an orderly end would
// tell the client it has the whole stream. The bytes still queued may be lost;
// the client keeps its whole chunks and resumes from them.
void reset_connection(int connection)
{
    struct linger abort_on_close;
    abort_on_close.l_onoff = 1;
    abort_on_close.l_linger = 0;
    if (setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close) != 0)
        perror(MSG_NO_RESET);
    close(connection);
}

// The peer's address comes from accept itself: asking for it later would be
// another system call, which the box's kernel is spared.
bool refuse_peer(int connection, const struct sockaddr_in &peer, socklen_t length, const PeerList &peers)
{
    const bool known = length >= socklen_t(sizeof peer) && peer.sin_family == AF_INET;
    const uint32_t address = known ? ntohl(peer.sin_addr.s_addr) : 0;
    if (known && peer_allowed(peers, address))
        return false;
    char text[PEER_ADDRESS_TEXT_SIZE];
    peer_address_text(address, text);
    printf(MSG_REFUSED_PEER, text);
    close(connection);
    return true;
}

} // namespace

int wait_readable(int descriptor, int seconds)
{
    if (descriptor < 0 || descriptor >= FD_SETSIZE)
        return -1;
    FD_ZERO(&readable_set);
    FD_SET(descriptor, &readable_set);
    struct timeval timeout;
    timeout.tv_sec = seconds;
    timeout.tv_usec = 0;
    int result = select(descriptor + 1, &readable_set, nullptr, nullptr, seconds != 0 ? &timeout : nullptr);
    if (result <= 0)
        return result;
    return FD_ISSET(descriptor, &readable_set) ? 1 : 0;
}

void stop_handler(int)
{
    if (listen_socket >= 0)
        close(listen_socket);
    _exit(0);
}

void pipe_handler(int)
{
    // Only async-signal-safe calls here; standard output is line-buffered, so
    // everything printed before is already out.
    ssize_t ignored = write(STDOUT_FILENO, MSG_BROKEN_SOCKET, strlen(MSG_BROKEN_SOCKET));
    (void)ignored;
    send_all_pipe_signalled();
}

void open_listener(void)
{
    // Every failure to set up the port ends start-up with status 1.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        perror(MSG_NO_SOCKET);
        exit(1);
    }
    // A restart must bind while connections of the last run are in TIME_WAIT;
    // a second live listener on the port is still refused.
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(SERVER_PORT);
    if (bind(s, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        perror(MSG_BAD_BINDING);
        close(s);
        exit(1);
    }
    listen_socket = s;
    install(SIGINT, stop_handler);
    install(SIGTERM, stop_handler);
    install(SIGPIPE, pipe_handler);
    if (listen(s, LISTEN_BACKLOG) != 0) {
        perror(MSG_NO_LISTEN);
        close(s);
        exit(1);
    }
}

void serve_forever(const PeerList &peers)
{
    for (;;) {
        fputs(MSG_WAITING, stdout);
        if (wait_readable(listen_socket, 0) != 1)
            continue;
        struct sockaddr_in peer;
        memset(&peer, 0, sizeof peer);
        socklen_t peer_length = sizeof peer;
        int connection = accept(listen_socket, reinterpret_cast<struct sockaddr *>(&peer), &peer_length);
        if (connection < 0) {
            // Out of descriptors, say: the pending connection stays pending, so
            // trying again at once would only spin. One line per attempt.
            if (errno == EINTR)
                continue;
            perror(MSG_ACCEPT_FAILED);
            pause_seconds(ACCEPT_RETRY_SECONDS);
            continue;
        }
        if (refuse_peer(connection, peer, peer_length, peers))
            continue;
        make_non_blocking(connection);
        // A connection that sends nothing in time, or whose read fails, leaves the
        // request empty: it is then served as an unknown command, which sends
        // nothing.
        memset(request, 0, sizeof request);
        if (wait_readable(connection, int(time_limit(REQUEST_WAIT_SECONDS))) == 1) {
            ssize_t got = read(connection, request, REQUEST_SIZE);
            (void)got;
        }
        printf(MSG_GOT_REQUEST, request);
        if (handle_request(connection, request) == reply_end::reset)
            reset_connection(connection);
        else
            finish_connection(connection);
    }
}
