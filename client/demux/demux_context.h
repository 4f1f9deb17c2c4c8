// One ty stream being split into .m2v, .m2a and .txt. Driven in a fixed order:
// construct with a sink, openOutputs, feedChunk for every chunk in stream order,
// reportAvSync, closeOutputs, destroy. Construct it on the heap: its stages hold
// chunk-sized buffers so that feeding never allocates.
//
// The context builds the stages and runs each chunk through them, in this order: the
// chunk check (record table, repeats), the start-up analysis (until it has decided the
// stream's kind), the timeline (continuity, holes, new timelines), the record walk, and
// the video and audio writers with their step account. Every stage prints through the
// one printer. view() shows a few facts of the stages to the callers and tests that
// judge a split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_writer.h"
#include "chunk_check.h"
#include "chunk_dumps.h"
#include "demux_kind.h"
#include "demux_options.h"
#include "message_printer.h"
#include "record_router.h"
#include "startup_analysis.h"
#include "step_account.h"
#include "stream_layout.h"
#include "stream_verdict.h"
#include "timeline.h"
#include "ty_chunk.h"
#include "video_writer.h"

class LogSink;
class DemuxTestAccess;

class DemuxContext {
public:
    // The options stay the caller's and must outlive the context; they are read at each
    // use, since the window may change them while a stream is split.
    DemuxContext(LogSink *sink, const DemuxOptions &options);
    ~DemuxContext();
    DemuxContext(const DemuxContext &) = delete;
    DemuxContext &operator=(const DemuxContext &) = delete;

    // Picks free names base.m2v / base-N.m2v (and the matching .m2a, .txt) and creates them.
    void openOutputs(const char *baseName);
    // Creates the outputs under exactly these names (the text one only with makeTxtFiles).
    void openOutputsAt(const std::string &videoName, const std::string &audioName, const std::string &textName);
    // Takes the next whole chunk (callers pass 131072 bytes) in stream order.
    void feedChunk(const unsigned char *data, size_t length);
    // The input has ended: a stream too short for the analysis is analysed and parsed
    // with the chunks it has, and chunks held for a new timeline that never grew long
    // enough are dropped. Runs once; reportAvSync and closeOutputs call it first.
    void endOfStream();
    // Prints the final offset of the first audio written from the first video frame, in
    // milliseconds, and returns its size.
    int reportAvSync();
    void closeOutputs();

    // The offset reportAvSync printed, with its sign: negative when the audio plays late.
    int reportedOffsetMs() const { return reportedOffsetMs_; }
    // The names openOutputs chose (empty before it ran).
    const std::string &videoName() const { return videoName_; }
    const std::string &audioName() const { return audioName_; }
    const std::string &textName() const { return textName_; }
    // Whether openOutputs made the .txt (the option was on and the file could be created).
    bool textMade() const { return textMade_; }
    // An output asked for could not be created, or a write to it (or its close) failed.
    bool outputsFailed() const
    {
        return video_.videoFile().failed() || audio_.audioFile().failed() || printer_.textFile().failed();
    }
    // A chunk was dropped for want of memory to hold it: the outputs lack its data.
    bool chunkDroppedForMemory() const { return chunkDroppedForMemory_; }
    // The analysis gave the stream up (Dolby Digital from a Standalone): nothing is split.
    bool streamAbandoned() const { return abandoned; }
    // Whether checkNumRecs has accepted any chunk fed so far (jumped, held or parsed).
    bool sawValidChunk() const { return analysisDone || analysis_.analysisCount() > 0 || chunkCount > 0; }

    // What the stream has shown so far, read-only: the analysis' findings and the
    // writers' progress.
    struct View {
        bool analysisDone;
        int analysisCount;       // good chunks held for the analysis
        int analysisBuffersHeld; // buffers still allocated for them
        int chunkCount;
        TivoKind tivoKind;
        AudioType audioType;
        StreamLayout layout;
        int audioPesHeaderLength;
        uint32_t standardAudioSize;
        uint32_t standardFrameLength;
        uint32_t standardAudioDiff;
        uint32_t firstVidPTS;
        uint32_t firstAudPTS;
        uint32_t lastVidPTS;
        uint32_t lastAudPTS;
        unsigned char lastChunkHead[kChunkHeadSize];
        VideoState videoState;
        size_t seqLength;
        bool audioStarted;
        bool audioCarryPending;
        size_t audioCarryLength;
        unsigned dumpVideoCount;
        unsigned dumpAudioCount;
    };
    View view() const;

private:
    friend class DemuxTestAccess;

    // One chunk that checkNumRecs accepted, past the analysis: drops a repeat of the
    // previous chunk, places it on the timeline, and hands the records of what the
    // timeline takes to the writers.
    void ParseChunk(const unsigned char *chunk);
    // The timeline took a run of held chunks for the stream's new one.
    void adoptTimeline();
    // Runs the analysis over the held chunks and parses them; the steady state follows.
    void finishAnalysis();
    void reportOutputProblem(const char *path);
    // Logs, the first time, that a chunk is lost for want of memory, and marks the stream so.
    void reportNoChunkBuffer();
    void printProgress();

    // --- the stages, in the order they are built ----------------------------------------
    // The analysis' buffers are had before the timeline's.
    const DemuxOptions *options_;
    StreamVerdict verdict_;
    MessagePrinter printer_;
    ChunkDumps dumps_;
    ChunkCheck check_;
    StartupAnalysis analysis_;
    Timeline timeline_;
    // Where the two outputs stand in time, and the audio frames that keep them in step:
    // the video writer tells it the video written, the audio writer asks it at each frame.
    StepAccount steps_;
    VideoWriter video_;
    AudioWriter audio_;
    RecordRouter router_;

    // --- the pump's own state --------------------------------------------------------------
    int chunkCount = 0;
    bool analysisDone = false;
    // Set once the analysis abandoned the stream (Dolby Digital from a Standalone).
    bool abandoned = false;
    // Set once a chunk was dropped for want of a buffer to hold it.
    bool chunkDroppedForMemory_ = false;
    bool streamEnded = false;

    std::string videoName_;
    std::string audioName_;
    std::string textName_;
    bool textMade_ = false;
    int reportedOffsetMs_ = 0;
};
