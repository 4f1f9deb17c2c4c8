#include "encode_settings.h"

#include <cstring>
#include <iterator>

namespace {

struct CodecName {
    EncodeCodec codec;
    const char *word;
    const char *encoder;
    int crf;
};

const CodecName kCodecs[] = {
    {kEncodeH264, "h264", "libx264", 20},
    {kEncodeHevc, "hevc", "libx265", 24},
};

// Both encoders know these, fastest first.
const char *const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                "medium",    "slow",      "slower",   "veryslow"};

const CodecName *find(EncodeCodec codec)
{
    for (const CodecName &c : kCodecs)
        if (c.codec == codec)
            return &c;
    return nullptr;
}

} // namespace

bool parseEncodeCodec(const char *text, EncodeCodec *codec)
{
    for (const CodecName &c : kCodecs)
        if (text != nullptr && std::strcmp(text, c.word) == 0) {
            *codec = c.codec;
            return true;
        }
    return false;
}

const char *encodeCodecWord(EncodeCodec codec)
{
    const CodecName *c = find(codec);
    return c != nullptr ? c->word : "";
}

const char *encoderName(EncodeCodec codec)
{
    const CodecName *c = find(codec);
    return c != nullptr ? c->encoder : "";
}

int defaultCrf(EncodeCodec codec)
{
    const CodecName *c = find(codec);
    return c != nullptr ? c->crf : 0;
}

bool isEncodePreset(const char *text)
{
    for (const char *preset : kPresets)
        if (text != nullptr && std::strcmp(text, preset) == 0)
            return true;
    return false;
}

std::string encodePresetList()
{
    std::string list;
    const size_t count = std::size(kPresets);
    for (size_t i = 0; i < count; ++i)
        list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kPresets[i];
    return list;
}
