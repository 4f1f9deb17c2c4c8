// The tests' own TCP ends on this machine: a bound or listening socket, a connection, and
// a peer's wait for the other end to leave.
#pragma once

namespace quillontest {

enum class Interface { loopback, any };

// A TCP socket bound to port on 127.0.0.1 or on every interface, listening when
// backlog > 0; reuseAddress sets SO_REUSEADDR before the bind. -1 on any failure.
int bindPort(unsigned short port, Interface where, bool reuseAddress, int backlog);

// A listener on 127.0.0.1:port that allows address reuse, as a test's peer wants.
int listenOn(unsigned short port, int backlog = 8);

// A connection to 127.0.0.1:port; receiveBuffer > 0 sets SO_RCVBUF before it
// connects, so that the window is offered from the start; a source (a dotted
// address of this machine) makes it come from there. -1 on failure.
int connectTo(unsigned short port, int receiveBuffer = 0, const char *source = nullptr);

// How long a test's peer holds a connection open for the other end, at most.
constexpr int kPeerEndWaitMs = 20000;

// Holds connection fd open, silent, until the other end closes or shuts down its side,
// reading and dropping whatever it sends; at most maxMs in all.
void waitForPeerEnd(int fd, int maxMs = kPeerEndWaitMs);

} // namespace quillontest
