/*
 * Strips --mux from a subcommand's arguments by compacting argv in place, so a later parser sees
 * only the rest. Returns -1 to carry on, or 2 once a usage error has been printed.
 */
#include "mux_option.h"

#include <cstdio>
#include <cstring>

#include "cli_commands.h"

namespace {

int usageError(const char *command, const char *message, const char *what)
{
    std::fprintf(stderr, "quillon-cli %s: %s%s\n\n", command, message, what);
    printUsage();
    return 2;
}

} // namespace

int takeMuxOption(int &argc, char **argv, MuxFormat *format)
{
    *format = kMuxNone;
    const char *command = argv[0];
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *value = nullptr;
        if (std::strcmp(argv[i], "--mux") == 0) {
            if (i + 1 >= argc)
                return usageError(command, "this option needs a value: ", "--mux");
            value = argv[++i];
        } else if (std::strncmp(argv[i], "--mux=", 6) == 0) {
            value = argv[i] + 6;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!parseMuxFormat(value, format))
            return usageError(command, "the --mux format is mpg, mkv or ts, not ", value);
    }
    // "split --mux ts a.ty" shrinks from argc 4 to 2; after an error argc stays unchanged. A
    // repeated --mux overrides the earlier one.
    argc = kept;
    argv[argc] = nullptr;
    return -1;
}
