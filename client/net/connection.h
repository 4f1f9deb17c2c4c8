// Opening a connection to quillond, and the one-request-per-connection exchange that the
// list, the delete and the downloads share: connect, send one request, receive until the
// server closes, close.
#pragma once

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

// Closes a connection that connectToServer opened.
void closeConnection(SocketHandle socket);

// At program end: every connection still open is shut down, so that its owner (a download
// blocked in a receive on the worker) sees the end at once and closes it.
void closeOpenConnections();
