// The command protocol: one request per connection, answered, then closed by the caller.
//   "TYSTREAM <fsid>[/,<fsid>...]"  the objects' bytes, back to back
//   "SHOWING"                        the listing script's output, unchanged; without a
//                                    script, the list from the recorder's database
//   "DELETE <id>"                    runs the script with the request's words; "Done." when it
//                                    exited with 0, else an "<ERROR>:<...>" line
//   "TYRESUME <offset> <fsid list>"  "TYRESUME " + the offset in 20 digits + "\n", then the
//                                    TYSTREAM reply of the list from that byte on
#ifndef QUILLON_SERVER_CORE_PROTOCOL_H
#define QUILLON_SERVER_CORE_PROTOCOL_H

#include "request_words.h" // parse_fsid

// How the connection must end after a reply.
enum class reply_end {
    orderly, // the reply is all there is to send, or the client has gone
    reset,   // a stream stopped at a token it could not serve: an orderly end
             // would pass for the stream's whole end, so the client must see a
             // reset instead
};

// Writes the reply to request (a NUL-terminated text) on connection.
reply_end handle_request(int connection, const char *request);

#endif
