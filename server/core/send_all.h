// Sending on a client's connection.
#ifndef QUILLON_SERVER_CORE_SEND_ALL_H
#define QUILLON_SERVER_CORE_SEND_ALL_H

#include <cstddef>

// Sends length bytes on a non-blocking connection, waiting for room as long as
// the client keeps taking bytes. Returns 0 when every byte went out, -1 when
// the client is gone or took nothing for SEND_STALL_SECONDS: then "Attempted to
// write to a broken socket\n" has been printed (once for this send) and, after
// a stall, the connection is shut down so that later sends fail at once.
int send_all(int connection, const void *data, size_t length);

// Called by the SIGPIPE handler after it printed the line, so that the failing
// send does not print it again. Async-signal-safe.
void send_all_pipe_signalled(void);

#endif
