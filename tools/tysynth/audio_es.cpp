#include "audio_es.h"

namespace tysynth {

namespace {

constexpr size_t kLayer2HeaderBytes = 4;
constexpr size_t kAc3HeaderBytes = 6;
constexpr unsigned kLayer2Samples = 1152;
constexpr unsigned kAc3Samples = 1536;
constexpr unsigned kAc3MaxBsid = 10; // above this it is Enhanced AC-3, another frame format

} // namespace

size_t layer2FrameLength(const uint8_t *data, unsigned *sampleRate)
{
    static const unsigned kKbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const unsigned kRates[3] = {44100, 48000, 32000};
    // FF FD or FF FC: sync, MPEG-1, Layer II, with or without CRC.
    if (data[0] != 0xFF || (data[1] & 0xFE) != 0xFC)
        return 0;
    unsigned bitrateIndex = data[2] >> 4;
    unsigned rateIndex = (data[2] >> 2) & 3;
    unsigned padding = (data[2] >> 1) & 1;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    *sampleRate = kRates[rateIndex];
    return kKbps[bitrateIndex] * 144000u / kRates[rateIndex] + padding;
}

size_t ac3FrameLength(const uint8_t *data, unsigned *sampleRate)
{
    static const unsigned kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
    if (data[0] != 0x0B || data[1] != 0x77)
        return 0;
    unsigned fscod = data[4] >> 6;
    unsigned frmsizecod = data[4] & 0x3F;
    unsigned bsid = data[5] >> 3;
    if (fscod == 3 || frmsizecod >= 38 || bsid > kAc3MaxBsid)
        return 0;
    unsigned kbps = kKbps[frmsizecod / 2];
    unsigned words;
    switch (fscod) {
    case 0:
        *sampleRate = 48000;
        words = kbps * 2;
        break;
    case 1:
        *sampleRate = 44100;
        words = kbps * 96000u / 44100u + (frmsizecod & 1);
        break;
    default:
        *sampleRate = 32000;
        words = kbps * 3;
        break;
    }
    return 2u * words;
}

bool scanAudioEs(const uint8_t *data, size_t length, AudioEsInfo *info)
{
    info->frames.clear();
    info->sampleRate = 0;
    info->samplesPerFrame = 0;
    info->skippedBytes = 0;

    // The codec is that of the first sync word met.
    size_t pos = 0;
    for (; pos + 1 < length; ++pos) {
        if (data[pos] == 0x0B && data[pos + 1] == 0x77) {
            info->codec = AudioCodec::Ac3;
            break;
        }
        if (data[pos] == 0xFF && (data[pos + 1] & 0xFE) == 0xFC) {
            info->codec = AudioCodec::MpegLayerII;
            break;
        }
    }
    const bool ac3 = info->codec == AudioCodec::Ac3;
    const size_t headerBytes = ac3 ? kAc3HeaderBytes : kLayer2HeaderBytes;
    info->samplesPerFrame = ac3 ? kAc3Samples : kLayer2Samples;
    info->skippedBytes = pos;

    while (pos + headerBytes <= length) {
        unsigned rate = 0;
        size_t frameLength = ac3 ? ac3FrameLength(data + pos, &rate) : layer2FrameLength(data + pos, &rate);
        // A frame of another sample rate would break the one PTS step the stream has.
        bool usable = frameLength >= headerBytes && frameLength <= length - pos &&
                      (info->sampleRate == 0 || rate == info->sampleRate);
        // A sync word that turns up inside other data rarely has a second header right
        // behind its frame: out of step (not at the start, not right after a frame),
        // take a frame only when the next one follows it or the data ends with it.
        bool inStep =
            pos == 0 || (!info->frames.empty() && info->frames.back().offset + info->frames.back().length == pos);
        if (usable && !inStep && pos + frameLength + headerBytes <= length) {
            unsigned nextRate = 0;
            const uint8_t *next = data + pos + frameLength;
            usable = (ac3 ? ac3FrameLength(next, &nextRate) : layer2FrameLength(next, &nextRate)) != 0;
        }
        if (!usable) {
            ++pos;
            ++info->skippedBytes;
            continue;
        }
        if (info->sampleRate == 0)
            info->sampleRate = rate;
        info->frames.push_back({pos, frameLength});
        pos += frameLength;
    }
    info->skippedBytes += length - pos;
    // Mostly frames, or it is not an audio stream of this kind at all.
    return !info->frames.empty() && info->skippedBytes <= length / 2;
}

} // namespace tysynth
