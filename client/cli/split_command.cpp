// quillon-cli split: the Process File job from a command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_commands.h"
#include "console_sink.h"
#include "demux_options.h"
#include "local_file.h"
#include "mux_job.h"
#include "mux_option.h"
#include "split_outputs.h"

namespace {

// A whole non-negative decimal number no larger than max; false otherwise.
bool parseCount(const char *text, long max, int *value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > max)
        return false;
    *value = static_cast<int>(v);
    return true;
}

int usageError(const char *message)
{
    std::fprintf(stderr, "quillon-cli split: %s\n\n", message);
    printUsage();
    return 2;
}

int usageError(const char *message, const char *what)
{
    std::fprintf(stderr, "quillon-cli split: %s'%s'\n\n", message, what);
    printUsage();
    return 2;
}

} // namespace

int runSplitCommand(int argc, char **argv)
{
    MuxFormat mux = kMuxNone;
    int muxOption = takeMuxOption(argc, argv, &mux);
    if (muxOption >= 0)
        return muxOption;
    int level = 0, jump = 0, limit = 0;
    bool makeTxt = false;
    const char *path = nullptr;
    // Chunk counts large enough for any recording, small enough that bytes fit a long long.
    const long maxChunks = 1L << 30;

    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool hasValue = std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "-j") == 0 || std::strcmp(arg, "-l") == 0;
        if (hasValue) {
            if (i + 1 >= argc)
                return usageError("this option needs a value: ", arg);
            const char *value = argv[++i];
            bool ok = arg[1] == 'v'   ? parseCount(value, 3, &level)
                      : arg[1] == 'j' ? parseCount(value, maxChunks, &jump)
                                      : parseCount(value, maxChunks, &limit);
            if (!ok)
                return usageError(arg[1] == 'v' ? "the verbose level must be 0, 1, 2 or 3, not "
                                                : "a chunk count must be a whole number of 0 or more, not ",
                                  value);
        } else if (std::strcmp(arg, "-t") == 0) {
            makeTxt = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            printUsage();
            return 0;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usageError("unknown option ", arg);
        } else if (path != nullptr) {
            return usageError("only one input file, not also ", arg);
        } else {
            path = arg;
        }
    }
    if (path == nullptr)
        return usageError("no input file given");

    // The library runs on with empty outputs for an unreadable input; a command line
    // wants to hear about it at once, and to leave no empty files behind.
    std::FILE *probe = std::fopen(path, "rb");
    if (probe == nullptr) {
        std::fprintf(stderr, "quillon-cli split: cannot open '%s': %s\n", path, std::strerror(errno));
        return 1;
    }
    std::fclose(probe);

    demuxOptions.verboseLevel = level;
    demuxOptions.makeTxtFiles = makeTxt;
    demuxOptions.initialJump = jump;
    demuxOptions.lengthLimit = limit;

    ConsoleSink sink;
    SplitOutputs outputs;
    processLocalFile(path, &sink, &outputs);
    MuxSession session;
    session.format = mux;
    int muxed = muxSplitOutputs(outputs, session, &sink);
    sink.finishStatus();
    std::fflush(stdout);
    return muxed == 0 ? 0 : 1;
}
