// Opening a connection to quillond, and the one-request-per-connection exchange that the
// list, the delete and the downloads share: connect, send one request, receive until the
// server closes, close.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "socket_layer.h"

constexpr uint16_t kServerPort = 3565;
// Address and folder texts are read at most this long.
constexpr int kMaxFieldText = 255;

// A connected socket, or kInvalidSocket (and nothing left open). Reports its own failures
// on standard output only; callers log theirs. Safe on several threads at once.
SocketHandle connectToServer(const char *host, uint16_t port);

// The whole request in one send, no line end, no terminating zero. 0 on success, -1 if
// the send failed or sent less than the request.
int sendRequest(SocketHandle socket, const char *request);

// How long a receive waits for the server's next byte before the exchange is given up.
// A macro as well, so that usage texts can name it.
#define QUILLON_DEFAULT_REPLY_TIMEOUT_SECONDS 120
constexpr int kDefaultReplyTimeoutSeconds = QUILLON_DEFAULT_REPLY_TIMEOUT_SECONDS;
// The time-out in force, in milliseconds; quillon-cli's --timeout and tests change it.
extern std::atomic<int> replyTimeoutMs;
// What receiveReply returns when the server sent nothing for replyTimeoutMs.
constexpr long kReplyTimedOut = -2;

// One receive of a reply: the count received, 0 when the server has closed, -1 when the
// receive failed (a reset), kReplyTimedOut after replyTimeoutMs of silence.
long receiveReply(SocketHandle socket, void *buffer, size_t length);

// Closes a connection that connectToServer opened.
void closeConnection(SocketHandle socket);

// At program end: every connection still open is shut down, so that its owner (a download
// blocked in a receive on the worker) sees the end at once and closes it.
void closeOpenConnections();
