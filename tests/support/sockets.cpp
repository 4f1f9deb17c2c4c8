#include "support/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace quillontest {

namespace {

sockaddr_in portAddress(unsigned short port, Interface where)
{
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // Port and address go in network byte order: 3565 is 0x0DED and is stored as the bytes 0D ED.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(where == Interface::any ? INADDR_ANY : INADDR_LOOPBACK);
    return address;
}

} // namespace

int bindPort(unsigned short port, Interface where, bool reuseAddress, int backlog)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    const sockaddr_in address = portAddress(port, where);
    // The chain stops at the first step that fails and keeps their order, as SO_REUSEADDR has to
    // be set before the bind it is meant for. With a backlog of 0 the port is held but refuses
    // connections.
    if ((reuseAddress && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        (backlog > 0 && listen(fd, backlog) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int listenOn(unsigned short port, int backlog)
{
    return bindPort(port, Interface::loopback, true, backlog);
}

int connectTo(unsigned short port, int receiveBuffer, const char *source)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source != nullptr) {
        sockaddr_in from = portAddress(0, Interface::any);
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    const sockaddr_in address = portAddress(port, Interface::loopback);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void waitForPeerEnd(int fd, int maxMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    char buffer[256];
    for (;;) {
        // The time left is worked out anew each round, so a peer that keeps sending cannot stretch
        // the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd ready = {fd, POLLIN, 0};
        int got = poll(&ready, 1, static_cast<int>(left.count()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the other end's close or shutdown; an error such as a reset ends the wait as well.
        if (n <= 0)
            return;
    }
}

} // namespace quillontest
