// The command protocol: one request per connection, answered, then closed by the caller.
//   "TYSTREAM <fsid>[/,<fsid>...]"  the objects' bytes, back to back
//   "SHOWING"                        the listing script's output, unchanged
//   "DELETE <id>"                    runs the script with the request's words; replies "Done."
//   "TYRESUME <offset> <fsid list>"  "TYRESUME " + the offset in 20 digits + "\n", then the
//                                    TYSTREAM reply of the list from that byte on
#ifndef QUILLON_SERVER_CORE_PROTOCOL_H
#define QUILLON_SERVER_CORE_PROTOCOL_H

#include "request_words.h" // parse_fsid

// Writes the reply to request (a NUL-terminated text) on connection.
void handle_request(int connection, const char *request);

#endif
