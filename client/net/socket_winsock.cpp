/*
 * Implements the same socket layer on Winsock, translating its SOCKET handles and error values to
 * the widened handle and -1. socketLayerStart has to succeed before the other calls can work, and
 * each successful start needs a matching stop. Byte counts are narrowed to int here because
 * Winsock takes no larger ones.
 */
#include "socket_layer.h"

#include <cstring>
#include <winsock.h>

int socketLayerStart()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0 ? 0 : -1;
}

void socketLayerStop()
{
    WSACleanup();
}

SocketHandle openStreamSocket()
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    // INVALID_SOCKET is an unsigned value, so it is mapped by name rather than tested for a
    // negative sign.
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

int parseDottedAddress(const char *text, HostAddress *address)
{
    unsigned long value = ::inet_addr(text);
    if (value == INADDR_NONE)
        return -1;
    address->family = AF_INET;
    // unsigned long is 32 bits on Windows, so these four bytes are the whole address, already in
    // network order.
    std::memcpy(address->bytes, &value, sizeof address->bytes);
    return 0;
}

int lookupHostName(const char *name, HostAddress *address)
{
    const hostent *host = ::gethostbyname(name);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return -1;
    if (host->h_length != static_cast<int>(sizeof address->bytes))
        return -1;
    address->family = host->h_addrtype;
    std::memcpy(address->bytes, host->h_addr_list[0], sizeof address->bytes);
    return 0;
}

int connectSocket(SocketHandle socket, const HostAddress &address, uint16_t port)
{
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = static_cast<short>(address.family);
    peer.sin_port = htons(port);
    std::memcpy(&peer.sin_addr, address.bytes, sizeof address.bytes);
    int rc = ::connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    return rc == SOCKET_ERROR ? -1 : 0;
}

long sendOnce(SocketHandle socket, const void *data, size_t length)
{
    // A request of 3 GiB is held to 2147483647 bytes; the returned count shows how much was taken.
    int chunk = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    int n = ::send(static_cast<SOCKET>(socket), static_cast<const char *>(data), chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long receiveOnce(SocketHandle socket, void *buffer, size_t length)
{
    int chunk = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    int n = ::recv(static_cast<SOCKET>(socket), static_cast<char *>(buffer), chunk, 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int waitReadable(SocketHandle socket, int timeoutMs)
{
    // Winsock's fd_set is a list of handles, so any socket fits.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval wait;
    wait.tv_sec = timeoutMs / 1000;
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    // Winsock ignores the first argument, so no highest descriptor is computed.
    int rc = ::select(0, &readable, nullptr, nullptr, &wait);
    if (rc == SOCKET_ERROR)
        return -1;
    return rc > 0 ? 1 : 0;
}

void shutdownSocket(SocketHandle socket)
{
    ::shutdown(static_cast<SOCKET>(socket), 2); // both directions
}

void closeSocket(SocketHandle socket)
{
    if (socket != kInvalidSocket)
        ::closesocket(static_cast<SOCKET>(socket));
}
