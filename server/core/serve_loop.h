// The listening socket on port 3565, its signal handlers and the loop that
// serves one connection at a time.
#ifndef QUILLON_SERVER_CORE_SERVE_LOOP_H
#define QUILLON_SERVER_CORE_SERVE_LOOP_H

#include "peer_list.h"

// Waits until descriptor is readable: at most seconds, or without limit when
// seconds is 0. Returns select's result when that is 0 or negative, else 1 if
// the descriptor is readable and 0 if not.
int wait_readable(int descriptor, int seconds);

// SIGINT, SIGTERM: closes the listening socket and ends the process with status 0.
void stop_handler(int signal_number);

// SIGPIPE: reports the broken connection and returns, so that the send that
// raised it fails with an error instead of ending the process.
void pipe_handler(int signal_number);

// Creates the listening socket (with address reuse, so that a restart binds
// while connections of the last run are in TIME_WAIT), binds it to port 3565
// on every local IPv4 address and installs the handlers. A failure is reported
// and ends the process with status 1.
void open_listener(void);

// Serves connections one after another, forever. A peer outside peers is
// closed before anything is read. The request is the first read, waited for
// REQUEST_WAIT_SECONDS at most; a reply ends with an orderly shutdown of the
// sending side before the close, but a stream that stopped at a token it could
// not serve ends with a reset.
[[noreturn]] void serve_forever(const PeerList &peers);

#endif
