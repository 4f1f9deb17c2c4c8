/*
 * Implements the socket layer on POSIX calls, using the file descriptor itself as the handle.
 * Failures come back as a plain -1 without the errno, and sends, receives and waits interrupted by
 * a signal are repeated here, so callers need no case for EINTR.
 */
#include "socket_layer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int socketLayerStart()
{
    // A send to a server that has gone must fail with a status, not end the client.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

void socketLayerStop() {}

SocketHandle openStreamSocket()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    return fd < 0 ? kInvalidSocket : fd;
}

int parseDottedAddress(const char *text, HostAddress *address)
{
    in_addr_t value = ::inet_addr(text);
    if (value == INADDR_NONE)
        return -1;
    address->family = AF_INET;
    std::memcpy(address->bytes, &value, sizeof address->bytes);
    return 0;
}

int lookupHostName(const char *name, HostAddress *address)
{
    const hostent *host = ::gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return -1;
    // The copy below takes exactly four bytes; a longer address, such as IPv6 with 16, is refused.
    if (host->h_length != static_cast<int>(sizeof address->bytes))
        return -1;
    address->family = host->h_addrtype;
    // Copied at once because the next gethostbyname call may overwrite the result.
    std::memcpy(address->bytes, host->h_addr_list[0], sizeof address->bytes);
    return 0;
}

int connectSocket(SocketHandle socket, const HostAddress &address, uint16_t port)
{
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = static_cast<sa_family_t>(address.family);
    peer.sin_port = htons(port);
    std::memcpy(&peer.sin_addr, address.bytes, sizeof address.bytes);
    int rc;
    do {
        rc = ::connect(static_cast<int>(socket), reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? -1 : 0;
}

long sendOnce(SocketHandle socket, const void *data, size_t length)
{
    ssize_t n;
    do {
        // May take fewer than length bytes; the count returned tells the caller where to go on.
        n = ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long receiveOnce(SocketHandle socket, void *buffer, size_t length)
{
    ssize_t n;
    do {
        n = ::recv(static_cast<int>(socket), buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

int waitReadable(SocketHandle socket, int timeoutMs)
{
    // poll, not select: a descriptor above FD_SETSIZE must not overrun an fd_set.
    pollfd p = {static_cast<int>(socket), POLLIN, 0};
    int rc;
    do {
        // Each retry after a signal starts the full timeout again.
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    // A close or an error also counts as readable, since the receive that follows returns at once.
    return rc > 0 ? 1 : 0;
}

void shutdownSocket(SocketHandle socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void closeSocket(SocketHandle socket)
{
    if (socket != kInvalidSocket)
        ::close(static_cast<int>(socket));
}
