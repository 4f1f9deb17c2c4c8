// The timeline: whether a chunk continues the stream, judged by its video and audio
// timestamps against those of the chunks taken before it; the holes it bridges; and the
// candidate run, by which a stream whose timestamps jump for good (a signal loss of many
// seconds, a stray chunk that set the references, a clock that steps back) picks up its
// new timeline instead of losing every chunk after the jump. A chunk out of sequence is
// held; the chunks after it that are in sequence with it, by the same test against
// references the run carries, join it. Ten of them in a row are taken for the new
// timeline; a run cut short by a chunk that fits the old references again, or by the end
// of the stream, was out of sequence after all and is dropped.
#pragma once

#include <cstdint>
#include <memory>

#include "chunk_dumps.h"
#include "message_printer.h"
#include "stream_verdict.h"
#include "ty_chunk.h"

constexpr int kRunChunks = 10; // a run this long is taken as the new timeline

// Lowest and highest video PTS, first and highest audio PTS of one chunk; kNoPts where
// the chunk has none.
struct PtsSurvey {
    uint32_t sVid;
    uint32_t eVid;
    uint32_t sAud;
    uint32_t eAud;
};

// Where a chunk falls on the timeline.
enum class TimelinePlace {
    Continues, // in sequence: its records go on to the writers
    Held,      // out of sequence, held in the candidate run
    Adopted,   // it completed the run: the run's chunks (adoptedChunk) go on to the writers
    Lost,      // out of sequence, and no buffer to hold it in
};

class Timeline {
public:
    Timeline(MessagePrinter &printer, ChunkDumps &dumps, const StreamVerdict &verdict);
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    // The chunk (not a repeat) against the stream's timeline and the candidate run.
    TimelinePlace place(const unsigned char *chunk);
    // After Adopted: the chunks of the run in stream order, until the next place().
    int adoptedChunks() const { return adopted_; }
    const unsigned char *adoptedChunk(int i) const { return runBuffers[i].get(); }
    // The PTS of the first video PES header among the adopted chunks, or kNoPts.
    uint32_t firstRunVideoPts() const;
    // The stream has ended: a run that never grew long enough is dropped.
    void endOfStream();

    // Whether the stream broke (a hole bridged, a start taken by its end PTS, a new
    // timeline) since the last call: the audio must be measured afresh.
    bool takeBreak()
    {
        bool seen = breakSeen_;
        breakSeen_ = false;
        return seen;
    }

    uint32_t lastVidPTS() const { return lastVidPTS_; }
    uint32_t lastAudPTS() const { return lastAudPTS_; }

private:
    friend class DemuxTestAccess;

    // The timestamps of one chunk.
    PtsSurvey checkPts(const unsigned char *chunk);
    // Whether the chunk continues the stream, by its survey; moves lastVidPTS and lastAudPTS.
    bool surveyInSequence(const PtsSurvey &survey, const unsigned char *chunk);

    bool audioTest(const PtsSurvey &survey, bool videoMarked);
    void takeAudio(const PtsSurvey &survey, uint32_t startDiff, bool videoMarked);
    // A chunk out of sequence starts or extends the candidate run of a new timeline.
    TimelinePlace holdOffTimeline(const unsigned char *chunk, const PtsSurvey &survey);
    bool runTakes(const unsigned char *chunk, const PtsSurvey &survey);
    void adoptRun();
    void dropRun();

    MessagePrinter &printer_;
    ChunkDumps &dumps_;
    const StreamVerdict &verdict_;

    // checkPts gathers a chunk's audio bodies here so that frames split over records can
    // be followed; bodies inside one chunk never add up to more.
    unsigned char ptsGather_[kTyChunkSize];

    uint32_t lastVidPTS_ = 0;
    uint32_t lastAudPTS_ = 0;
    bool breakSeen_ = false;

    std::unique_ptr<unsigned char[]> runBuffers[kRunChunks];
    int runCount = 0;
    int adopted_ = 0;
    uint32_t runVidPTS = 0; // the run's own references, as lastVidPTS and lastAudPTS
    uint32_t runAudPTS = 0;
    int64_t runJump = 0; // ticks from the stream's references to the run's first chunk
};
