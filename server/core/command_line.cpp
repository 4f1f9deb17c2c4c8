#include "command_line.h"

#include <cstdio>
#include <unistd.h>

#include "server_constants.h"
#include "server_messages.h"

int parse_command_line(int argc, char **argv, ServerOptions *options)
{
    // The usage text is the whole answer to a bad option; getopt's own
    // complaint would only repeat it on the other stream.
    opterr = 0;
    options->peers.count = 0;
    peer_list_add(&options->peers, PEER_LIST_DEFAULT);
    bool peers_named = false;
    int option;
    while ((option = getopt(argc, argv, "nA:")) != -1) {
        if (option == 'n') {
            options->fix_priority = false;
        } else if (option == 'A') {
            if (!peers_named)
                options->peers.count = 0;
            peers_named = true;
            if (peer_list_add(&options->peers, optarg) != 0) {
                printf(MSG_BAD_PEER_LIST, optarg);
                return -1;
            }
        } else {
            return -1;
        }
    }
    if (optind < argc)
        return -1;
    return 0;
}

void print_usage(void)
{
    printf(MSG_USAGE, PEER_LIST_DEFAULT);
}
