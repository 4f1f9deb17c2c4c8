// For the tests and benchmarks only: the stages of a context, to test each on its own, and
// the state a case starts from (past the analysis, a reference moved, a writer in a given
// state) without feeding the chunks that would lead there. The program never includes
// this file.
#pragma once

#include "demux_context.h"

class DemuxTestAccess {
public:
    explicit DemuxTestAccess(DemuxContext &context) : c_(context) {}

    // --- the stages ----------------------------------------------------------------------
    MessagePrinter &printer() { return c_.printer_; }
    ChunkDumps &dumps() { return c_.dumps_; }
    ChunkCheck &check() { return c_.check_; }
    Timeline &timeline() { return c_.timeline_; }
    // A chunk past the analysis, as the pump hands it on.
    void ParseChunk(const unsigned char *chunk) { c_.ParseChunk(chunk); }
    // The timeline's survey of a chunk, and its continuity test (which moves the references).
    PtsSurvey checkPts(const unsigned char *chunk) { return c_.timeline_.checkPts(chunk); }
    bool chunkInSequence(const unsigned char *chunk)
    {
        return c_.timeline_.surveyInSequence(c_.timeline_.checkPts(chunk), chunk);
    }
    // The video writer's start at the sequence start code of held data.
    int writeSeqFromB3(const unsigned char *data, size_t length, OutputFile &file)
    {
        return c_.video_.writeSeqFromB3(data, length, file);
    }

    // --- the state a case starts from ------------------------------------------------------
    // The readers of a kind, as the analysis would choose them.
    void useKind(StreamLayout layout, AudioType audio)
    {
        if (const DemuxKind *kind = demuxKind(layout, audio))
            c_.verdict_.kind = kind;
    }
    // The readers the stages use for the stream's kind.
    const DemuxKind &kind() const { return *c_.verdict_.kind; }
    // The first video PTS the readers of the stream's kind find in a chunk.
    uint32_t findFirstVideoPts(const unsigned char *chunk)
    {
        return c_.analysis_.findFirstVideoPts(chunk, *c_.verdict_.kind);
    }

    bool &analysisDone() { return c_.analysisDone; }
    bool &analysisSeqFound() { return c_.analysis_.analysisSeqFound; }
    int &chunkCount() { return c_.chunkCount; }
    uint32_t &standardAudioSize() { return c_.verdict_.standardAudioSize; }
    uint32_t &standardFrameLength() { return c_.verdict_.standardFrameLength; }
    uint32_t &standardAudioDiff() { return c_.verdict_.standardAudioDiff; }
    uint32_t &firstVidPTS() { return c_.verdict_.firstVidPTS; }
    uint32_t &firstAudPTS() { return c_.audio_.firstAudPTS_; }
    uint32_t &lastVidPTS() { return c_.timeline_.lastVidPTS_; }
    uint32_t &lastAudPTS() { return c_.timeline_.lastAudPTS_; }
    VideoState &videoState() { return c_.video_.videoState_; }
    bool &audioStarted() { return c_.audio_.audioStarted_; }
    OutputFile &videoFile() { return c_.video_.videoFile(); }
    OutputFile &audioFile() { return c_.audio_.audioFile(); }

private:
    DemuxContext &c_;
};

inline DemuxTestAccess testAccess(DemuxContext &context)
{
    return DemuxTestAccess(context);
}
