// What an encode asks of ffmpeg besides muxing: the video codec, its quality and its speed.
#pragma once

#include <string>

enum EncodeCodec : int { kEncodeNone = 0, kEncodeH264 = 1, kEncodeHevc = 2 };

// The quality scale both encoders share, lower is better.
constexpr long kMinCrf = 0;
constexpr long kMaxCrf = 51;
constexpr char kDefaultPreset[] = "medium";
// The audio bit rate of an MPEG Layer II track made AAC, in ffmpeg's form.
constexpr char kEncodeAacBitRate[] = "192k";

struct EncodeSettings {
    EncodeCodec codec = kEncodeNone;
    int crf = -1;       // -1: the codec's own default
    std::string preset; // empty: kDefaultPreset
};

// "h264" or "hevc"; false for anything else.
bool parseEncodeCodec(const char *text, EncodeCodec *codec);
// "h264", "hevc"; "" for kEncodeNone.
const char *encodeCodecWord(EncodeCodec codec);
// The ffmpeg encoder that makes it: "libx264", "libx265".
const char *encoderName(EncodeCodec codec);
// 20 for h264, 24 for hevc.
int defaultCrf(EncodeCodec codec);
// One of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow.
bool isEncodePreset(const char *text);
// The presets in order, joined by ", " with a final " or ", for a usage error.
std::string encodePresetList();
