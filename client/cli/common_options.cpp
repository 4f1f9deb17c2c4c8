#include "common_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "--name VALUE" or "--name=VALUE". The value, or nullptr when arg is not this option;
// *missing is set when it is, but has no value.
const char *longOptionValue(const char *name, int argc, char **argv, int *i, bool *missing)
{
    const char *arg = argv[*i];
    size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return nullptr;
    // For --mux, "--mux=ts" yields "ts", while "--muxer" passes the prefix comparison but is
    // turned away by the next test.
    if (arg[length] == '=')
        return arg + length + 1;
    if (arg[length] != '\0')
        return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    // Leaves *i on the value, so a caller's loop increment steps to the next argument.
    return argv[++*i];
}

} // namespace

bool parseNumber(const char *text, long min, long max, long *value)
{
    // strtol itself would accept leading spaces and a sign, so the first character must already be
    // a digit.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a stale error would
    // reject a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = v;
    return true;
}

int usageError(const char *command, const std::string &fault)
{
    std::fprintf(stderr, "quillon-cli%s%s: %s; see quillon-cli help\n", *command != '\0' ? " " : "", command,
                 fault.c_str());
    return 2;
}

int takeCommonOption(const char *command, int argc, char **argv, int *i, unsigned accepted, CommonOptions &o)
{
    bool missing = false;
    if ((accepted & kOptionTimeout) != 0) {
        const char *value = longOptionValue("--timeout", argc, argv, i, &missing);
        if (missing)
            return usageError(command, "option --timeout needs a value");
        if (value != nullptr) {
            long seconds = 0;
            if (!parseNumber(value, 1, kMaxTimeoutSeconds, &seconds))
                return usageError(command, std::string("the time-out is a whole number of seconds from 1 to ") +
                                               std::to_string(kMaxTimeoutSeconds) + ", not '" + value + "'");
            o.timeoutSeconds = static_cast<int>(seconds);
            return 1;
        }
    }
    if ((accepted & kOptionMux) != 0) {
        const char *value = longOptionValue("--mux", argc, argv, i, &missing);
        if (missing)
            return usageError(command, "option --mux needs a value");
        if (value != nullptr) {
            if (!parseMuxFormat(value, &o.mux))
                return usageError(command, std::string("the --mux format is mpg, mkv, ts or mp4, not '") + value + "'");
            return 1;
        }
        if ((value = longOptionValue("--encode", argc, argv, i, &missing)) != nullptr) {
            if (!parseEncodeCodec(value, &o.encode.codec))
                return usageError(command, std::string("the --encode codec is h264 or hevc, not '") + value + "'");
            return 1;
        }
        if (missing)
            return usageError(command, "option --encode needs a value");
        if ((value = longOptionValue("--crf", argc, argv, i, &missing)) != nullptr) {
            long crf = 0;
            if (!parseNumber(value, kMinCrf, kMaxCrf, &crf))
                return usageError(command, "the --crf value is a whole number from " + std::to_string(kMinCrf) +
                                               " to " + std::to_string(kMaxCrf) + ", not '" + value + "'");
            o.encode.crf = static_cast<int>(crf);
            return 1;
        }
        if (missing)
            return usageError(command, "option --crf needs a value");
        if ((value = longOptionValue("--preset", argc, argv, i, &missing)) != nullptr) {
            if (!isEncodePreset(value))
                return usageError(command, "the --preset is " + encodePresetList() + ", not '" + value + "'");
            o.encode.preset = value;
            return 1;
        }
        if (missing)
            return usageError(command, "option --preset needs a value");
        if (std::strcmp(argv[*i], "--drop-es") == 0) {
            o.dropElementary = true;
            return 1;
        }
    }
    if ((accepted & kOptionPost) != 0) {
        const char *value = longOptionValue("--post", argc, argv, i, &missing);
        if (missing)
            return usageError(command, "option --post needs a value");
        if (value != nullptr) {
            o.post.command = value;
            return 1;
        }
        value = longOptionValue("--post-timeout", argc, argv, i, &missing);
        if (missing)
            return usageError(command, "option --post-timeout needs a value");
        if (value != nullptr) {
            long seconds = 0;
            if (!parseNumber(value, 1, kMaxPostTimeoutSeconds, &seconds))
                return usageError(command, std::string("the --post-timeout is a whole number of seconds from 1 to ") +
                                               std::to_string(kMaxPostTimeoutSeconds) + ", not '" + value + "'");
            o.post.timeoutSeconds = static_cast<int>(seconds);
            return 1;
        }
    }
    return 0;
}

int finishMuxOptions(const char *command, CommonOptions &o)
{
    if (o.encode.codec == kEncodeNone && (o.encode.crf >= 0 || !o.encode.preset.empty()))
        return usageError(command, "--crf and --preset need --encode");
    if (o.encode.codec != kEncodeNone) {
        if (o.mux == kMuxMpg)
            return usageError(command, "--encode makes mp4, mkv or ts, not mpg");
        if (o.mux == kMuxNone)
            o.mux = kMuxMp4;
    }
    if (o.dropElementary && o.mux == kMuxNone)
        return usageError(command, "--drop-es needs --mux or --encode");
    return 0;
}

MuxSession muxSessionFor(const CommonOptions &o)
{
    MuxSession session;
    session.format = o.mux;
    session.encode = o.encode;
    session.dropElementary = o.dropElementary;
    return session;
}
