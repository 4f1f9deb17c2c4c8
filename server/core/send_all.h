// Sending on a client's connection.
#ifndef QUILLON_SERVER_CORE_SEND_ALL_H
#define QUILLON_SERVER_CORE_SEND_ALL_H

#include <cstddef>

// Sends length bytes. Normally one send call; when a call comes back short, the
// rest is offered again, so that a connection the peer has dropped shows its
// error (and raises SIGPIPE on a broken pipe) instead of passing for a short
// write. Returns 0 when every byte went out, -1 otherwise.
int send_all(int connection, const void *data, size_t length);

#endif
