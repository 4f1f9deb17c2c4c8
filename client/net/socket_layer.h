// The only door to the platform's sockets: POSIX in socket_posix.cpp, Winsock 1.1 in
// socket_winsock.cpp. Nothing else in the client includes a socket header.
#pragma once

#include <cstddef>
#include <cstdint>

// A socket as the platform knows it, widened so that both kinds fit.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 address in network byte order, as inet_addr and gethostbyname give it.
struct HostAddress {
    int family; // the platform's address family value
    unsigned char bytes[4];
};

// Winsock wants a start and an end; the POSIX side only stops SIGPIPE from ending us.
// 0 on success, -1 when the layer is not available.
int socketLayerStart();
void socketLayerStop();

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle openStreamSocket();
// Reads text as a dotted IPv4 address by the classic inet_addr rules. 0 when it is one.
int parseDottedAddress(const char *text, HostAddress *address);
// The first address the platform's name lookup gives for name. 0 when it found one.
int lookupHostName(const char *name, HostAddress *address);
// Blocking connect to address:port (port in host order). 0 on success, -1 on failure.
int connectSocket(SocketHandle socket, const HostAddress &address, uint16_t port);
// One send call. The count sent, or -1 on failure.
long sendOnce(SocketHandle socket, const void *data, size_t length);
// One receive call. The count received, 0 when the peer has closed, -1 on failure.
long receiveOnce(SocketHandle socket, void *buffer, size_t length);
// Waits until a receive would not block: 1 when it would not, 0 when timeoutMs passed
// first, -1 on failure.
int waitReadable(SocketHandle socket, int timeoutMs);
// Stops traffic both ways, so that a receive blocked on another thread returns.
void shutdownSocket(SocketHandle socket);
void closeSocket(SocketHandle socket);
