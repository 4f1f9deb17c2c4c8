// quillon-cli: the client's jobs from a command line.
#include <cstdio>
#include <cstring>

#include <string>

#include "cli_commands.h"
#include "common_options.h"
#include "net_commands.h"
#include "quillon_version.h"

// A number macro as a string literal, for the usage texts.
#define QUILLON_POST_TEXT_OF(x) #x
#define QUILLON_POST_TEXT(x) QUILLON_POST_TEXT_OF(x)

namespace {

const char kExitStatusUsage[] =
    "exit status: 0 when everything asked for was done; 1 when any of it failed (the server\n"
    "  could not be reached, stopped answering or broke off the list, a download or split is\n"
    "  incomplete or could not be muxed or encoded, a Post Process failed, a delete was not\n"
    "  confirmed, a file could not be read or written); 2 for a usage error.\n";

const CliCommand kCommands[] = {
    {"split",
     "split [-v LEVEL] [-t] [-j CHUNKS] [-l CHUNKS] " QUILLON_MUX_SYNOPSIS " " QUILLON_POST_SYNOPSIS " FILE.ty\n"
     "      Split a .ty file into FILE.ty.m2v and FILE.ty.m2a (a free name FILE.ty-N.* when\n"
     "      those exist).\n"
     "      -v LEVEL   verbose level 0..3 (default 0; above 0 the messages go only to the .txt)\n"
     "      -t         also write the messages to FILE.ty.txt\n"
     "      -j CHUNKS  skip this many good chunks at the start (default 0)\n"
     "      -l CHUNKS  stop after about this many chunks (default 0: no limit)\n"
     "      --mux F    then mux the two into FILE.ty.mpg (mpg), .mkv, .ts or .mp4 with ffmpeg\n"
     "      --encode C then encode the video as h264 (libx264, CRF 20) or hevc (libx265, CRF 24),\n"
     "                 deinterlaced, MPEG audio as AAC, into FILE.ty.mp4 (or the --mux mkv, ts)\n"
     "      --crf N    the encode's quality, 0..51 (lower is better); --preset NAME its speed,\n"
     "                 ultrafast .. veryslow (default medium)\n"
     "      --drop-es  remove the .m2v and .m2a once the muxed or encoded file passed its check\n"
     "      --post COMMAND  then run COMMAND with the finished files (.m2v, .m2a, .txt, the\n"
     "                 muxed file) as its arguments: /bin/sh -c COMMAND quillon-post FILE...\n"
     "                 (cmd.exe /c on Windows); a status other than 0 fails the run\n"
     "      --post-timeout SECONDS  stop the command after this long (default " QUILLON_POST_TEXT(
         QUILLON_DEFAULT_POST_TIMEOUT_SECONDS) ")\n",
     runSplitCommand},
    {"list", kListUsage, runListCommand},
    {"get", kGetUsage, runGetCommand},
    {"parts", kPartsUsage, runPartsCommand},
    {"delete", kDeleteUsage, runDeleteCommand},
    {"sync", kSyncUsage, runSyncCommand},
};

} // namespace

int printUsage()
{
    std::printf("usage: quillon-cli COMMAND [options] [arguments]\n\ncommands:\n");
    for (const CliCommand &command : kCommands)
        std::printf("  %s", command.usage);
    std::printf("\n  help       show this text (also --help)\n  --version  print the version\n\n%s", kExitStatusUsage);
    std::fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    // Each log line reaches a pipe or a file as soon as it ends, so that a run that is
    // killed, or read while it runs, loses none (the console sink flushes its own lines).
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (argc < 2)
        return usageError("", "no command given");
    const char *name = argv[1];
    if (std::strcmp(name, "help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0)
        return printUsage();
    if (std::strcmp(name, "--version") == 0) {
        std::printf("quillon-cli %s\n", QUILLON_VERSION);
        return 0;
    }
    for (const CliCommand &command : kCommands) {
        if (std::strcmp(name, command.name) == 0)
            return command.run(argc - 1, argv + 1);
    }
    return usageError("", std::string("unknown command '") + name + "'");
}
