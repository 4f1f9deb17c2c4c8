// quillon-cli split: the Process File job from a command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli_commands.h"
#include "common_options.h"
#include "console_sink.h"
#include "demux_options.h"
#include "local_file.h"
#include "mux_job.h"
#include "post_process.h"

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

int splitUsageError(const std::string &fault)
{
    return usageError("split", fault);
}

} // namespace

int runSplitCommand(int argc, char **argv)
{
    int level = 0, jump = 0, limit = 0;
    bool makeTxt = false;
    const char *path = nullptr;
    // Chunk counts large enough for any recording, small enough that bytes fit a long long.
    const long maxChunks = 1L << 30;

    const unsigned sharedOptions = kOptionMux | kOptionPost;
    CommonOptions common;
    for (int i = 1; i < argc; ++i) {
        int shared = takeCommonOption("split", argc, argv, &i, sharedOptions, common);
        if (shared == 2)
            return 2;
        if (shared == 1)
            continue;
        const char *arg = argv[i];
        bool hasValue = std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "-j") == 0 || std::strcmp(arg, "-l") == 0;
        if (hasValue) {
            if (i + 1 >= argc)
                return splitUsageError(std::string("this option needs a value: '") + arg + "'");
            const char *value = argv[++i];
            bool ok = arg[1] == 'v'   ? parseCount(value, 3, &level)
                      : arg[1] == 'j' ? parseCount(value, maxChunks, &jump)
                                      : parseCount(value, maxChunks, &limit);
            if (!ok)
                return splitUsageError(std::string(arg[1] == 'v' ? "the verbose level must be 0, 1, 2 or 3, not '"
                                                                 : "a chunk count must be a whole number of 0 or "
                                                                   "more, not '") +
                                       value + "'");
        } else if (std::strcmp(arg, "-t") == 0) {
            makeTxt = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            return printUsage();
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return splitUsageError(std::string("unknown option '") + arg + "'");
        } else if (path != nullptr) {
            return splitUsageError(std::string("only one input file, not also '") + arg + "'");
        } else {
            path = arg;
        }
    }
    if (path == nullptr)
        return splitUsageError("no input file given");
    if (finishMuxOptions("split", common) != 0)
        return 2;

    // A directory opens and then fails to read: refuse it before any output is made.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "quillon-cli split: '%s' is a directory, not a .ty file\n", path);
        return 1;
    }

    // The library runs on with empty outputs for an unreadable input; a command line
    // wants to hear about it at once, and to leave no empty files behind.
    std::FILE *probe = std::fopen(path, "rb");
    if (probe == nullptr) {
        std::fprintf(stderr, "quillon-cli split: cannot open '%s': %s\n", path, std::strerror(errno));
        return 1;
    }
    std::fclose(probe);

    DemuxOptions options;
    options.verboseLevel = level;
    options.makeTxtFiles = makeTxt;
    options.initialJump = jump;
    options.lengthLimit = limit;

    ConsoleSink sink;
    LocalFileResult result;
    processLocalFile(path, &sink, options, &result);
    // Only a split that went right in every way is muxed; its failure is logged.
    MuxSession mux = muxSessionFor(common);
    bool muxFailed = result.whole() && muxSplitOutputs(result.split, mux, &sink) != 0;
    // The command gets a finished recording only.
    bool postFailed =
        result.whole() && !muxFailed && runPostProcess(common.post, splitPostFiles(result.split, &mux), &sink) != 0;
    sink.finishStatus();
    std::fflush(stdout);

    // The log names each output that failed; standard error says what that means for the run.
    int status = 0;
    if (!result.outputsCreated) {
        std::fprintf(stderr, "quillon-cli split: could not create the outputs of '%s'\n", path);
        status = 1;
    } else if (!result.outputsWritten) {
        std::fprintf(stderr, "quillon-cli split: writing the outputs of '%s' failed; they are incomplete\n", path);
        status = 1;
    }
    if (!result.inputRead) {
        std::fprintf(stderr, "quillon-cli split: could not read '%s' to its end\n", path);
        status = 1;
    }
    if (!result.validChunkSeen) {
        std::fprintf(stderr, "quillon-cli split: no ty chunks found in '%s'\n", path);
        status = 1;
    }
    if (!result.chunksKept) {
        std::fprintf(stderr, "quillon-cli split: not enough memory to split '%s'; the outputs are incomplete\n", path);
        status = 1;
    }
    if (!result.streamKept) {
        std::fprintf(stderr,
                     "quillon-cli split: '%s' was given up: a Standalone recording with Dolby Digital audio "
                     "is not split\n",
                     path);
        status = 1;
    }
    if (muxFailed) {
        std::fprintf(stderr, "quillon-cli split: could not mux the outputs of '%s'\n", path);
        status = 1;
    }
    if (postFailed) {
        std::fprintf(stderr, "quillon-cli split: the Post Process of '%s' failed\n", path);
        status = 1;
    }
    return status;
}
