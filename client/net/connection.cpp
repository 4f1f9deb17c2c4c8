/*
 * Opens, uses and closes client connections, and keeps a shared table of the open ones so that
 * another thread can end them. connectToServer enters a socket once it is connected, and
 * closeConnection takes it out again. Between the two, the owner sends and receives without
 * touching the table, so a blocked receive never holds the lock.
 */
#include "connection.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Connections alive at any moment: one on the window's thread, one on the worker.
constexpr int kMaxOpenConnections = 8;
std::mutex openMutex;
// Guarded by openMutex; kInvalidSocket marks a free slot. Each slot is spelled out because omitted
// ones would start as zero.
SocketHandle openConnections[kMaxOpenConnections] = {kInvalidSocket, kInvalidSocket, kInvalidSocket, kInvalidSocket,
                                                     kInvalidSocket, kInvalidSocket, kInvalidSocket, kInvalidSocket};

void rememberOpen(SocketHandle socket)
{
    std::lock_guard<std::mutex> lock(openMutex);
    for (SocketHandle &slot : openConnections) {
        if (slot == kInvalidSocket) {
            slot = socket;
            return;
        }
    }
}

bool forgetOpen(SocketHandle socket)
{
    std::lock_guard<std::mutex> lock(openMutex);
    for (SocketHandle &slot : openConnections) {
        if (slot == socket) {
            slot = kInvalidSocket;
            return true;
        }
    }
    return false;
}

} // namespace

std::atomic<int> replyTimeoutMs{kDefaultReplyTimeoutSeconds * 1000};

SocketHandle connectToServer(const char *host, uint16_t port)
{
    SocketHandle socket = openStreamSocket();
    if (socket == kInvalidSocket) {
        std::fputs("ERROR: Could not allocate the socket!\n", stdout);
        return kInvalidSocket;
    }
    HostAddress address;
    // The name lookup runs only when the text is not a dotted address.
    if (parseDottedAddress(host, &address) != 0 && lookupHostName(host, &address) != 0) {
        std::printf("ERROR: Host %s not found...\n", host);
        closeSocket(socket);
        return kInvalidSocket;
    }
    if (connectSocket(socket, address, port) != 0) {
        std::fputs("ERROR: Could not connect the socket!\n", stdout);
        closeSocket(socket);
        return kInvalidSocket;
    }
    rememberOpen(socket);
    return socket;
}

int sendRequest(SocketHandle socket, const char *request)
{
    size_t length = std::strlen(request);
    long sent = sendOnce(socket, request, length);
    // An 11-character request succeeds only if sent is 11; the rest of a shorter send is not
    // retried.
    return sent == static_cast<long>(length) ? 0 : -1;
}

long receiveReply(SocketHandle socket, void *buffer, size_t length)
{
    // Relaxed order is enough: no other data is published through this number.
    int ready = waitReadable(socket, replyTimeoutMs.load(std::memory_order_relaxed));
    if (ready < 0)
        return -1;
    if (ready == 0)
        return kReplyTimedOut;
    return receiveOnce(socket, buffer, length);
}

void closeConnection(SocketHandle socket)
{
    if (socket == kInvalidSocket)
        return;
    // Forgotten before closing: once closed, the number may be reused, and closeOpenConnections
    // could shut down the wrong socket.
    forgetOpen(socket);
    closeSocket(socket);
}

void closeOpenConnections()
{
    // Held throughout, so closeConnection cannot get past forgetOpen and close a handle while it
    // is being shut down here.
    std::lock_guard<std::mutex> lock(openMutex);
    for (SocketHandle &slot : openConnections) {
        // The owner still holds the handle and closes it itself; closing it here could
        // hand the same number to a new file under the owner's feet.
        if (slot != kInvalidSocket)
            shutdownSocket(slot);
    }
}
