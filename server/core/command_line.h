// quillond's command line: `quillond [options]`, options -n and -A.
#ifndef QUILLON_SERVER_CORE_COMMAND_LINE_H
#define QUILLON_SERVER_CORE_COMMAND_LINE_H

#include "peer_list.h"

struct ServerOptions {
    bool fix_priority = true; // cleared by -n
    PeerList peers;           // the TiVo's own networks, unless -A names others
};

// Returns 0, or -1 for an unknown option, a malformed -A list (said on standard
// output) or a stray argument (the caller prints the usage text and ends with
// status 1). The first -A replaces the default peers; further ones add to them.
int parse_command_line(int argc, char **argv, ServerOptions *options);

void print_usage(void);

#endif
