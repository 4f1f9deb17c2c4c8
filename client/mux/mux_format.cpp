#include "mux_format.h"

#include <cstring>

namespace {

struct FormatName {
    MuxFormat format;
    const char *word;
    const char *extension;
    const char *container;
    bool tags;
};

const FormatName kFormats[] = {
    {kMuxMpg, "mpg", ".mpg", "dvd", false},
    {kMuxMkv, "mkv", ".mkv", "matroska", true},
    {kMuxTs, "ts", ".ts", "mpegts", false},
    {kMuxMp4, "mp4", ".mp4", "mp4", true},
};

const FormatName *find(MuxFormat format)
{
    for (const FormatName &f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

} // namespace

bool parseMuxFormat(const char *text, MuxFormat *format)
{
    // The match is exact and case-sensitive. Null text matches nothing, and on false the caller's
    // format is untouched.
    for (const FormatName &f : kFormats)
        if (text != nullptr && std::strcmp(text, f.word) == 0) {
            *format = f.format;
            return true;
        }
    return false;
}

const char *muxExtension(MuxFormat format)
{
    // kMuxNone has no row in the table, so find returns null and the result is an empty string.
    const FormatName *f = find(format);
    return f != nullptr ? f->extension : "";
}

const char *muxContainerName(MuxFormat format)
{
    const FormatName *f = find(format);
    return f != nullptr ? f->container : "";
}

bool muxKeepsTags(MuxFormat format)
{
    const FormatName *f = find(format);
    return f != nullptr && f->tags;
}
