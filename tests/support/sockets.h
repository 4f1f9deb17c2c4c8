// The tests' own TCP ends on this machine: a bound or listening socket, a connection.
#pragma once

namespace quillontest {

enum class Interface { loopback, any };

// A TCP socket bound to port on 127.0.0.1 or on every interface, listening when
// backlog > 0; reuseAddress sets SO_REUSEADDR before the bind. -1 on any failure.
int bindPort(unsigned short port, Interface where, bool reuseAddress, int backlog);

// A listener on 127.0.0.1:port that allows address reuse, as a test's peer wants.
int listenOn(unsigned short port, int backlog = 8);

// A connection to 127.0.0.1:port; receiveBuffer > 0 sets SO_RCVBUF before it
// connects, so that the window is offered from the start. -1 on failure.
int connectTo(unsigned short port, int receiveBuffer = 0);

} // namespace quillontest
