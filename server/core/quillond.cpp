#include "quillond.h"

#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "mfs.h"
#include "mfs_listing.h"
#include "priority.h"
#include "serve_loop.h"
#include "server_messages.h"

int quillond_main(int argc, char **argv)
{
    // Whole lines at once, also into a log file or a pipe, so that the loop's
    // messages and the export progress on standard error stay in order.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // Alone, before the option parser, which knows no long options; nothing is touched.
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs(MSG_VERSION, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--list") == 0)
        return print_mfs_listing();
    ServerOptions options;
    if (parse_command_line(argc, argv, &options) != 0) {
        print_usage();
        return 1;
    }
    if (options.fix_priority) {
        fputs(MSG_DOING_PRIORITY, stdout);
        priority_fix();
    } else {
        fputs(MSG_NOT_DOING_PRIORITY, stdout);
    }
    mfs_init();
    open_listener();
    serve_forever(options.peers);
}
