#include "command_line.h"

#include <cstdio>
#include <unistd.h>

#include "server_messages.h"

int parse_command_line(int argc, char **argv, ServerOptions *options)
{
    // The usage text is the whole answer to a bad option; getopt's own
    // complaint would only repeat it on the other stream.
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "n")) != -1) {
        if (option != 'n')
            return -1;
        options->fix_priority = false;
    }
    if (optind < argc)
        return -1;
    return 0;
}

void print_usage(void)
{
    fputs(MSG_USAGE, stdout);
}
