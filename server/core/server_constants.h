// Fixed numbers of quillond's side of the command protocol.
#ifndef QUILLON_SERVER_CORE_SERVER_CONSTANTS_H
#define QUILLON_SERVER_CORE_SERVER_CONSTANTS_H

#include <cstddef>
#include <cstdint>

constexpr uint16_t SERVER_PORT = 3565;
constexpr int LISTEN_BACKLOG = 10;

// One read of at most this many bytes is the whole request.
constexpr size_t REQUEST_SIZE = 1024;

// Time limits, in seconds, of the serving loop. Tests lower them through
// QUILLOND_TIME_LIMIT (see time_limit.h), which caps every one of them.
// A connection that sends no request within this time gets an empty one.
constexpr unsigned REQUEST_WAIT_SECONDS = 10;
// A send that makes no progress for this long ends the request as a broken
// connection.
constexpr unsigned SEND_STALL_SECONDS = 60;
// After a reply, what the client still sends is read and dropped for at most
// this long before the close, so that the close does not reset the connection
// and throw away the tail of the reply still queued for the client.
constexpr unsigned LINGER_SECONDS = 2;
// After a failed accept, the loop waits this long before the next one.
constexpr unsigned ACCEPT_RETRY_SECONDS = 1;

// Export block: one fsid_read and one send each; also MFS's large size unit.
constexpr uint32_t EXPORT_BLOCK_SIZE = 131072;
// The export block starts on a page boundary.
constexpr size_t EXPORT_BLOCK_ALIGNMENT = 4096;

// The listing script's output is relayed in pieces of at most this many bytes,
// each ending at a line end or at this length.
constexpr size_t SCRIPT_PIECE_SIZE = 254;

// The peers served unless -A names others: the loopback, the private networks
// and the link-local one, where a TiVo's own home network lies.
constexpr const char *PEER_LIST_DEFAULT = "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16";

// Found in the server's working directory and started without a shell.
constexpr const char *SCRIPT_PATH = "./NowShowing.tcl";

// Command words, matched as case-sensitive prefixes of the request.
constexpr const char *COMMAND_TYSTREAM = "TYSTREAM";
constexpr const char *COMMAND_SHOWING = "SHOWING";
constexpr const char *COMMAND_DELETE = "DELETE";
// "TYRESUME <offset> <fsid list>": the stream of TYSTREAM from a byte offset on.
// The word shares no prefix with the three above, so a server without it
// takes it for a bogus command and sends nothing.
constexpr const char *COMMAND_TYRESUME = "TYRESUME";

// The fsid list of TYSTREAM starts here: the byte after the command word is
// skipped whatever it is.
constexpr size_t TYSTREAM_LIST_OFFSET = 9;

// A resume offset: decimal digits only, at most this many (any such number fits
// 64 bits), and a whole number of ty chunks, the export block.
constexpr size_t RESUME_OFFSET_MAX_DIGITS = 19;
constexpr uint64_t RESUME_OFFSET_UNIT = EXPORT_BLOCK_SIZE;
// The reply to a resume starts with a marker of this many bytes (the command
// word, a space, the offset honoured in 20 digits, a line end).
constexpr size_t RESUME_MARKER_SIZE = 30;

// Separators of an fsid list, and of the words of a DELETE request.
constexpr const char *FSID_SEPARATORS = "/,";
constexpr const char *WORD_SEPARATORS = " \t\r\n";

#endif
