// Cuts an MPEG-1 Layer II or an AC-3 elementary stream into its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tysynth {

enum class AudioCodec { MpegLayerII, Ac3 };

struct AudioFrame {
    size_t offset; // in the elementary stream
    size_t length;
};

struct AudioEsInfo {
    AudioCodec codec = AudioCodec::MpegLayerII;
    std::vector<AudioFrame> frames;
    unsigned sampleRate = 0;      // of the first frame
    unsigned samplesPerFrame = 0; // 1152 for Layer II, 1536 for AC-3
    size_t skippedBytes = 0;      // bytes outside any frame (garbage, a cut last frame)
};

// Frame length of the Layer II header at data[0..3], 0 when it is not a usable MPEG-1
// Layer II header; the sample rate goes to *sampleRate.
size_t layer2FrameLength(const uint8_t *data, unsigned *sampleRate);
// Frame length of the AC-3 syncinfo at data[0..5], 0 when it is not a usable one.
size_t ac3FrameLength(const uint8_t *data, unsigned *sampleRate);

// Decides the codec from the first sync word and collects every whole frame of it;
// after bytes that are no frame, a frame counts only when another follows it (or the
// data ends). False when no frame is found or most of the bytes lie outside frames.
// Reads only inside data[0, length).
bool scanAudioEs(const uint8_t *data, size_t length, AudioEsInfo *info);

} // namespace tysynth
