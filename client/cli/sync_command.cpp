// quillon-cli sync: archive every recording of the server that the folder lacks.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_sync.h"
#include "cli_commands.h"
#include "common_options.h"
#include "connection.h"
#include "console_sink.h"
#include "demux_options.h"
#include "server_address.h"
#include "socket_layer.h"

// A number macro as a string literal, for the usage text.
#define QUILLON_SYNC_TEXT_OF(x) #x
#define QUILLON_SYNC_TEXT(x) QUILLON_SYNC_TEXT_OF(x)

const char kSyncUsage[] = "sync [-a ADDRESS] [-d FOLDER] [--split] " QUILLON_MUX_SYNOPSIS "\n"
                          "    [--retries N] [--timeout SECONDS] [-v LEVEL] [-t] " QUILLON_POST_SYNOPSIS "\n"
                          "      Archive into FOLDER (default: here) every recording not in its quillon-archive.tsv,\n"
                          "      in list order, as .ty (resuming what a broken run left), with FILE.ty.txt beside\n"
                          "      it. --split also splits each into .m2v and .m2a (-v, -t as for split); --mux\n"
                          "      or --encode also makes the playable file (and implies --split); --post as for\n"
                          "      split, the .ty first. --retries N: tries per recording after a failure that may\n"
                          "      pass (default " QUILLON_SYNC_TEXT(QUILLON_DEFAULT_SYNC_TRIES) ").\n";

int runSyncCommand(int argc, char **argv)
{
    const char *command = argv[0];
    SyncOptions options;
    options.address = kDefaultServerAddress;
    options.folder = ".";
    DemuxOptions split;
    CommonOptions common;
    for (int i = 1; i < argc; ++i) {
        int shared = takeCommonOption(command, argc, argv, &i, kOptionTimeout | kOptionMux | kOptionPost, common);
        if (shared == 2)
            return 2;
        if (shared == 1)
            continue;
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return printUsage();
        long n = 0;
        if (arg == "-a" || arg == "-d" || arg == "-v" || arg == "--retries") {
            if (i + 1 >= argc)
                return usageError(command, "option " + arg + " needs a value");
            const char *value = argv[++i];
            if (arg == "-a") {
                options.address = value;
            } else if (arg == "-d") {
                options.folder = value;
            } else if (arg == "-v") {
                if (!parseNumber(value, 0, 3, &n))
                    return usageError(command,
                                      std::string("the verbose level must be 0, 1, 2 or 3, not '") + value + "'");
                split.verboseLevel = static_cast<int>(n);
            } else {
                if (!parseNumber(value, 1, kMaxSyncTries, &n))
                    return usageError(command, std::string("the tries are a whole number from 1 to ") +
                                                   std::to_string(kMaxSyncTries) + ", not '" + value + "'");
                options.tries = static_cast<int>(n);
            }
        } else if (arg == "--split") {
            options.split = true;
        } else if (arg == "-t") {
            split.makeTxtFiles = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(command, "unknown option " + arg);
        } else {
            return usageError(command, "sync takes no arguments, not '" + arg + "'");
        }
    }
    if (finishMuxOptions(command, common) != 0)
        return 2;
    if (common.timeoutSeconds > 0)
        replyTimeoutMs = common.timeoutSeconds * 1000;
    // A playable file is made from the split's streams.
    options.mux = common.mux;
    options.encode = common.encode;
    options.dropElementary = common.dropElementary;
    if (options.mux != kMuxNone)
        options.split = true;
    options.demuxOptions = &split;
    options.post = &common.post;

    socketLayerStart();
    ConsoleSink sink;
    options.sink = &sink;
    int status = runSync(options);
    sink.finishStatus();
    std::fflush(stdout);
    socketLayerStop();
    return status;
}
