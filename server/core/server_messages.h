// Every text quillond prints or sends, in one place.
#ifndef QUILLON_SERVER_CORE_SERVER_MESSAGES_H
#define QUILLON_SERVER_CORE_SERVER_MESSAGES_H

#include "quillon_version.h"

// Usage (standard output); %s: the default peer list.
constexpr const char *MSG_USAGE = "quillond [options]\n"
                                  "Version: " QUILLON_VERSION "\n"
                                  "options:\n"
                                  "    -n  No Priority Change (Stay at higher priority...)\n"
                                  "    -A CIDR[,CIDR...]  Serve only peers in these networks\n"
                                  "        (default %s; 0.0.0.0/0 serves all)\n"
                                  "    --list  Print the recordings list from MFS and exit\n"
                                  "    -h  help\n";
// Before the usage, for an -A list that is not one (%s: it).
constexpr const char *MSG_BAD_PEER_LIST = "Not a list of networks (CIDR[,CIDR...]): '%s'\n";

// --version (standard output).
constexpr const char *MSG_VERSION = "quillond " QUILLON_VERSION "\n";

// Start-up (standard output, except the perror labels).
constexpr const char *MSG_DOING_PRIORITY = "Doing the Lowest PriorityFix...\n";
constexpr const char *MSG_NOT_DOING_PRIORITY = "NOT DOING the Lowest PriorityFix...\n";
constexpr const char *MSG_PRIORITY_FAILED = "Could not set the priority...\n";
constexpr const char *MSG_PRIORITY_LABEL = "nicepri";
constexpr const char *MSG_PRIORITY_SET = "Priority set...\n";
constexpr const char *MSG_NO_SOCKET = "Can't open a socket\n";
constexpr const char *MSG_BAD_BINDING = "Bad binding in the server";
constexpr const char *MSG_NO_LISTEN = "Can't listen on the socket";

// A failed accept (perror label, standard error).
constexpr const char *MSG_ACCEPT_FAILED = "Can't accept a connection";
// A stream cut short that cannot be ended with a reset (perror label, standard
// error): its close then looks like the stream's whole end.
constexpr const char *MSG_NO_RESET = "Can't reset a stream cut short";

// Serving loop (standard output).
constexpr const char *MSG_WAITING = "Waiting for an incomming connection!\n";
constexpr const char *MSG_GOT_REQUEST = "SERVER: We got a message! buf = '%s'\n";
constexpr const char *MSG_BROKEN_SOCKET = "Attempted to write to a broken socket\n";

// Command protocol (standard output).
constexpr const char *MSG_TOKEN = "-> '%s'\n";
constexpr const char *MSG_BOGUS = "Bogus command... '%s'\n";
// A peer outside the -A networks, closed unread (%s: its address).
constexpr const char *MSG_REFUSED_PEER = "Refused a connection from %s.\n";

// Sent to the client.
constexpr const char *REPLY_NO_SCRIPT = "<ERROR>:<Error: Could not find the NowShowing.tcl file...>\r\n";
// A DELETE whose script exited with status 0; else its own first line when it
// starts with REPLY_ERROR_PREFIX, or the refusal; no script, nothing started.
constexpr const char *REPLY_DELETE_DONE = "Done.";
constexpr const char *REPLY_ERROR_PREFIX = "<ERROR>:<";
constexpr const char *REPLY_LINE_END = "\r\n";
constexpr const char *REPLY_DELETE_REFUSED = "<ERROR>:<Error: The recording was not deleted.>\r\n";
constexpr const char *REPLY_DELETE_NO_SCRIPT = "<ERROR>:<Error: Deleting needs ./NowShowing.tcl beside quillond.>\r\n";
// Filled with the offset honoured as an unsigned long long; RESUME_MARKER_SIZE bytes.
constexpr const char *REPLY_RESUME_MARKER = "TYRESUME %020llu\n";

// Export (standard error).
constexpr const char *MSG_EXPORTING = "exporting fsid %d of size %lld to %s\n";
constexpr const char *MSG_EXPORT_PERCENT = "%d%%\r";
constexpr const char *MSG_SEND_FAILED = "#1 failed to write to %s\n";
constexpr const char *MSG_EXPORT_TARGET = "stdout";

// A child that could not start the script tells why on its standard error.
constexpr const char *MSG_SCRIPT_EXEC_FAILED = "%s: cannot run: %s\n";

#endif
