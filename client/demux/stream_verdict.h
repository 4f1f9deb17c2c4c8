// What the start-up analysis found in a stream: the readers of its kind and the reference
// values every later stage measures against. The context holds it and lends it to the
// stages read-only; only a new timeline taken before any audio moves firstVidPTS.
#pragma once

#include <cstdint>

#include "demux_kind.h"
#include "mpeg_headers.h"

constexpr uint32_t kDefaultAudioDiff = 6480; // 72 ms in 90 kHz ticks

struct StreamVerdict {
    // The readers of the stream's kind; until the analysis has chosen, the DTivo's with
    // Layer II audio.
    const DemuxKind *kind = demuxKind(DTivoLayout, MpegLayerII);
    uint32_t standardAudioSize = 0;
    uint32_t standardFrameLength = 0;
    uint32_t standardAudioDiff = kDefaultAudioDiff;
    uint32_t firstVidPTS = kNoPts;
};
