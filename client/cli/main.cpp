// quillon-cli: the client's jobs from a command line.
#include <cstdio>
#include <cstring>

#include "cli_commands.h"
#include "mux_option.h"
#include "net_commands.h"

namespace {

const CliCommand kCommands[] = {
    {"split",
     "split [-v LEVEL] [-t] [-j CHUNKS] [-l CHUNKS] " QUILLON_MUX_SYNOPSIS " FILE.ty\n"
     "      Split a .ty file into FILE.ty.m2v and FILE.ty.m2a (a free name FILE.ty-N.* when\n"
     "      those exist).\n"
     "      -v LEVEL   verbose level 0..3 (default 0; above 0 the messages go only to the .txt)\n"
     "      -t         also write the messages to FILE.ty.txt\n"
     "      -j CHUNKS  skip this many good chunks at the start (default 0)\n"
     "      -l CHUNKS  stop after about this many chunks (default 0: no limit)\n"
     "      --mux F    then mux the two into FILE.ty.mpg (mpg), .mkv or .ts with ffmpeg\n",
     runSplitCommand},
    {"list", kListUsage, runListCommand}, {"get", kGetUsage, runGetCommand},
    {"parts", kPartsUsage, runPartsCommand}, {"delete", kDeleteUsage, runDeleteCommand},
};

} // namespace

void printUsage()
{
    std::fprintf(stderr, "usage: quillon-cli COMMAND [options] [arguments]\n\ncommands:\n");
    for (const CliCommand &command : kCommands)
        std::fprintf(stderr, "  %s", command.usage);
    std::fprintf(stderr, "\n  help       show this text\n");
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        printUsage();
        return 2;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
        printUsage();
        return 0;
    }
    for (const CliCommand &command : kCommands) {
        if (std::strcmp(name, command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "quillon-cli: unknown command '%s'\n\n", name);
    printUsage();
    return 2;
}
