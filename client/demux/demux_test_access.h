// For the tests and benchmarks only: puts a context straight into the state a case starts
// from (past the analysis, a reference moved, a writer in a given state) without feeding
// the chunks that would lead there. The program never includes this file.
#pragma once

#include "demux_context.h"

class DemuxTestAccess {
public:
    explicit DemuxTestAccess(DemuxContext &context) : c_(context) {}

    // The readers of a kind, as the analysis would choose them.
    void useKind(StreamLayout layout, AudioType audio) { c_.chooseKind(layout, audio); }

    bool &analysisDone() { return c_.analysisDone; }
    bool &analysisSeqFound() { return c_.analysisSeqFound; }
    int &chunkCount() { return c_.chunkCount; }
    uint32_t &standardAudioSize() { return c_.standardAudioSize; }
    uint32_t &standardFrameLength() { return c_.standardFrameLength; }
    uint32_t &standardAudioDiff() { return c_.standardAudioDiff; }
    uint32_t &firstVidPTS() { return c_.firstVidPTS; }
    uint32_t &firstAudPTS() { return c_.firstAudPTS; }
    uint32_t &lastVidPTS() { return c_.lastVidPTS; }
    uint32_t &lastAudPTS() { return c_.lastAudPTS; }
    VideoState &videoState() { return c_.videoState; }
    bool &audioStarted() { return c_.audioStarted; }
    OutputFile &videoFile() { return c_.videoFile; }
    OutputFile &audioFile() { return c_.audioFile; }

private:
    DemuxContext &c_;
};

inline DemuxTestAccess testAccess(DemuxContext &context)
{
    return DemuxTestAccess(context);
}
