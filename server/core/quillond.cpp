#include "quillond.h"

#include <cstdio>

#include "command_line.h"
#include "mfs.h"
#include "priority.h"
#include "serve_loop.h"
#include "server_messages.h"

int quillond_main(int argc, char **argv)
{
    // Whole lines at once, also into a log file or a pipe, so that the loop's
    // messages and the export progress on standard error stay in order.
    setvbuf(stdout, nullptr, _IOLBF, 0);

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
    serve_forever();
}
