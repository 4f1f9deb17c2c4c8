// One ty stream being split into .m2v, .m2a and .txt. Driven in a fixed order:
// construct with a sink, openOutputs, feedChunk for every chunk in stream order,
// reportAvSync, closeOutputs, destroy. Construct it on the heap: it holds a chunk-sized
// table copy so that feeding never allocates. The stream state is its own; view() shows
// a few facts of it to the callers and tests that judge a split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "demux_kind.h"
#include "demux_options.h"
#include "mpeg_headers.h"
#include "output_file.h"
#include "step_account.h"
#include "stream_layout.h"
#include "ty_chunk.h"

class LogSink;

// hh:mm:ss.mmm of a time in milliseconds, as the time lines print it.
constexpr size_t kTimeTextSize = 40;
void formatTimeText(char (&text)[kTimeTextSize], double ms);

enum VideoState { WaitingForSeq = 0, HoldingSeq = 1, WritingVideo = 2 };

constexpr int kAnalysisChunks = 10; // good chunks held for the start-up analysis
// When those ten show no video PES header or no audio, the analysis holds on to
// further good chunks, up to this many in all, until both have been seen.
constexpr int kMaxAnalysisChunks = 40;
constexpr uint32_t kDefaultAudioDiff = 6480; // 72 ms in 90 kHz ticks
constexpr int kRunChunks = 10;               // a run this long is taken as the new timeline
constexpr size_t kSeqBufferSize = 1024;
constexpr size_t kAudioCarrySize = 4096;

#if defined(__GNUC__)
#define QUILLON_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUILLON_PRINTF(fmt, args)
#endif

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
    void closeOutputs();

    // --- chunk validation and the recognisers --------------------------------------
    // Record count when the chunk is accepted, 0 when rejected. Changes no state.
    int checkNumRecs(const unsigned char *chunk);
    // The readers of the stream's kind (DTivo Layer II until the analysis has chosen):
    // a PES start followed, audioPesHeaderLength (Layer II) or 14 (AC-3) bytes later, by
    // a frame sync. Offsets are meaningful only when it returns true.
    bool findAudioFrame(const unsigned char *data, size_t length, size_t *pesOffset, size_t *syncOffset) const;
    // PTS of the audio PES header at data, by the reader that fits this stream.
    uint32_t audioPts(const unsigned char *data) const;
    // Length of the audio frame whose sync word is at data.
    unsigned audioFrameLength(const unsigned char *data) const;
    // Bytes audioPts and audioFrameLength read from their pointers: callers check that
    // this many are present before calling.
    size_t audioPtsReach() const;
    size_t audioFrameHeaderReach() const;
    // PES header length from start code to sync for this stream's audio kind.
    int audioSyncDistance() const;

    // --- start-up analysis -----------------------------------------------------------
    uint32_t findFirstVideoPts(const unsigned char *chunk);
    // The input has ended: a stream too short for the analysis is analysed and parsed
    // with the chunks it has, and chunks held for a new timeline that never grew long
    // enough are dropped. Runs once; reportAvSync and closeOutputs call it first.
    void endOfStream();

    // --- message printer ---------------------------------------------------------------
    // Formats (no floating-point conversions) and routes: the sink at verbose level 0,
    // the .txt file whenever it is open. Cut to 1023 characters.
    void logPrint(const char *format, ...) QUILLON_PRINTF(2, 3);
    // Routes a finished text as logPrint would, without formatting it again.
    void logPrintText(const char *text);
    // A line that reaches the log pane at every verbose level (and the .txt file).
    void logPrintForced(const char *format, ...) QUILLON_PRINTF(2, 3);
    // hh:mm:ss.mmm of a time in milliseconds, 0 <= ms < 2^31.
    void logTime(double ms);
    void logTimeLine(double ms);
    // The time line of a 90 kHz tick count.
    void logTicksLine(uint32_t ticks) { logTimeLine(ticks * kMsPerTick); }
    // The level-3 note every walk prints for a record of type 1..5.
    void noteOtherRecord(const TyRecordView &record);

    // --- dumps -------------------------------------------------------------------------
    // Count line and up to 100 entries; chunk may be a saved head + table.
    void dumpRecordTable(const char *label, const unsigned char *chunk);
    // Every record with its payload start and the headers in it; chunk is 131072 bytes.
    void dumpChunk(const char *label, const unsigned char *chunk);

    // --- ParseChunk and the continuity test ----------------------------------------------
    // Lowest and highest video PTS, first and highest audio PTS of one chunk; kNoPts
    // where the chunk has none.
    struct PtsSurvey {
        uint32_t sVid;
        uint32_t eVid;
        uint32_t sAud;
        uint32_t eAud;
    };

    // Turns one chunk that checkNumRecs accepted into output bytes: drops a repeat of the
    // previous chunk and chunks out of sequence, writes video from the first sequence
    // header and audio frames without their PES headers.
    void ParseChunk(const unsigned char *chunk);
    // Writes held sequence-header data from the 00 00 01 B3 that starts within its first
    // 8 bytes. The offset of that start code, or -1 (and nothing written) without one.
    int writeSeqFromB3(const unsigned char *data, size_t length, OutputFile &file);
    // The timestamps of one chunk.
    PtsSurvey checkPts(const unsigned char *chunk);
    // Whether the chunk continues the stream; moves lastVidPTS and lastAudPTS.
    bool chunkInSequence(const unsigned char *chunk);
    // The same test on a survey already made.
    bool surveyInSequence(const PtsSurvey &survey, const unsigned char *chunk);
    // Prints the final offset of the first audio written from the first video frame, in
    // milliseconds, and returns its size.
    int reportAvSync();
    // The offset reportAvSync printed, with its sign: negative when the audio plays late.
    int reportedOffsetMs() const { return reportedOffsetMs_; }
    // The names openOutputs chose (empty before it ran).
    const std::string &videoName() const { return videoName_; }
    const std::string &audioName() const { return audioName_; }
    const std::string &textName() const { return textName_; }
    // Whether openOutputs made the .txt (the option was on and the file could be created).
    bool textMade() const { return textMade_; }
    const OutputFile &videoOutput() const { return videoFile; }
    const OutputFile &audioOutput() const { return audioFile; }
    const OutputFile &textOutput() const { return textFile; }
    // An output asked for could not be created, or a write to it (or its close) failed.
    bool outputsFailed() const { return videoFile.failed() || audioFile.failed() || textFile.failed(); }
    // A chunk was dropped for want of memory to hold it: the outputs lack its data.
    bool chunkDroppedForMemory() const { return chunkDroppedForMemory_; }
    // The analysis gave the stream up (Dolby Digital from a Standalone): nothing is split.
    bool streamAbandoned() const { return abandoned; }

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

    // Whether checkNumRecs has accepted any chunk fed so far (jumped, held or parsed).
    bool sawValidChunk() const { return analysisDone || analysisCount > 0 || chunkCount > 0; }

private:
    friend class DemuxTestAccess;

    int verboseLevel() const { return options_->verboseLevel.load(std::memory_order_relaxed); }
    bool makeTxtFiles() const { return options_->makeTxtFiles.load(std::memory_order_relaxed); }

    // --- start-up analysis -----------------------------------------------------------
    bool isStandaloneChunk(const unsigned char *chunk) const;
    // Audio records that hold a Layer II frame (as layer2Kind finds one) or an AC-3 frame.
    void countAudioHeaders(const unsigned char *chunk, const DemuxKind &layer2Kind, int *layer2Count, int *ac3Count);
    uint32_t measureAudioSizes(const unsigned char *chunk);
    uint32_t measureAudioDiff(const unsigned char *chunk);
    // Decides kind, audio, reference values over the analysisCount held chunks; false
    // when the stream is abandoned.
    bool runAnalysis();
    // The layout the held chunks have shown, for a stream of the recorder kind given.
    StreamLayout recognizeLayout(TivoKind tivoKind);
    // The readers from here on; false (and the DTivo Layer II ones kept) for a kind
    // that is not read.
    bool chooseKind(StreamLayout layout, AudioType audio);

    // Steps past the duplicate and continuity tests: the records into the outputs.
    void parseChunkRecords(const unsigned char *chunk);
    // A chunk out of sequence starts or extends the candidate run of a new timeline.
    void holdOffTimeline(const unsigned char *chunk, const PtsSurvey &survey);
    bool runTakes(const unsigned char *chunk, const PtsSurvey &survey);
    void adoptRun();
    uint32_t firstRunVideoPts() const;
    void dropRun();
    void parseVideoRecord(const TyRecordView &record);
    // Video of a record with the given subtype, held while the hold lasts.
    void holdVideo(const unsigned char *data, size_t length, unsigned subtype);
    void openVideoFromHold(int startCodeOffset);
    void writeVideo(const unsigned char *data, size_t length);
    void assembleAudio(const unsigned char *body, size_t length);
    void writeAudioPacket(const unsigned char *packet, size_t length);
    // Writes the frame from its sync to its end in the packet; headerLength is the length
    // its header gives (0 when unread).
    void writeAudioFrame(const unsigned char *frame, size_t length, unsigned headerLength);
    // Video bytes of one record (or the part of it after its leading PES header).
    void writeRecordVideo(const unsigned char *data, size_t length, unsigned subtype);
    // Frames put in to keep step, before the frame whose sync is at sync.
    void writeFillerFrames(int count, const unsigned char *sync);
    void clearAudioCarry();
    bool audioTest(const PtsSurvey &survey, bool videoMarked);
    void takeAudio(const PtsSurvey &survey, uint32_t startDiff, bool videoMarked);

    // checkPts gathers a chunk's audio bodies here so that frames split over records can
    // be followed; bodies inside one chunk never add up to more.
    unsigned char ptsGather_[kTyChunkSize];

    // --- stream state, in this order -----------------------------------------------------
    LogSink *logSink;
    const DemuxOptions *options_;
    OutputFile videoFile;
    OutputFile audioFile;
    OutputFile textFile;
    std::unique_ptr<unsigned char[]> analysisBuffers[kMaxAnalysisChunks];
    int analysisCount = 0;
    bool analysisDone = false;
    // The readers of the stream's kind, chosen by the analysis; until then the DTivo's
    // with Layer II audio.
    const DemuxKind *kind_ = demuxKind(DTivoLayout, MpegLayerII);
    uint32_t standardAudioSize = 0;
    uint32_t standardFrameLength = 0;
    uint32_t standardAudioDiff = kDefaultAudioDiff;
    uint32_t firstVidPTS = kNoPts;
    uint32_t firstAudPTS = kNoPts;
    int chunkCount = 0;
    unsigned dumpVideoCount = 0;
    unsigned dumpAudioCount = 0;
    VideoState videoState = WaitingForSeq;
    bool audioStarted = false;
    unsigned char seqBuffer[kSeqBufferSize];
    size_t seqLength = 0;
    int frameBytesWritten = 0;
    unsigned char lastChunkHead[kChunkHeadSize] = {0, 0, 0, 0};
    unsigned char lastChunkTable[kTyChunkSize];
    uint32_t lastVidPTS = 0;
    uint32_t lastAudPTS = 0;
    unsigned char audioCarry[kAudioCarrySize];
    size_t audioCarryLength = 0;
    bool audioCarryPending = false;
    bool analysisSeqFound = false;
    // Where the two outputs stand in time, and the audio frames that keep them in step.
    StepAccount step_;

    // Set once the analysis abandoned the stream (Dolby Digital from a Standalone).
    bool abandoned = false;
    // Set once a chunk was dropped for want of a buffer to hold it.
    bool chunkDroppedForMemory_ = false;
    // What the held analysis chunks have shown so far: video PES header records (Series 1),
    // PES headers leading video records (Series 2), audio, the older chunk head.
    int analysisHeaderRecords = 0;
    int analysisLeadingHeaders = 0;
    bool analysisSawAudio = false;
    bool analysisOlderHead = false;
    bool streamEnded = false;

    // The candidate run: chunks out of sequence that are in sequence with each other,
    // held until there are enough of them to take them for the stream's new timeline.
    std::unique_ptr<unsigned char[]> runBuffers[kRunChunks];
    int runCount = 0;
    uint32_t runVidPTS = 0; // the run's own references, as lastVidPTS and lastAudPTS
    uint32_t runAudPTS = 0;
    int64_t runJump = 0; // ticks from the stream's references to the run's first chunk
    // Messages are not printed while set (the quiet test of a chunk against the run).
    bool printerMuted = false;

    void releaseAnalysisBuffers();
    // Holds a good start-up chunk; false when no buffer could be had for it.
    bool holdForAnalysis(const unsigned char *data);
    bool analysisNeedsMore() const;
    // Runs the analysis over the held chunks and parses them; the steady state follows.
    void finishAnalysis();
    void reportOutputProblem(const char *path);
    // Logs, the first time, that a chunk is lost for want of memory, and marks the stream so.
    void reportNoChunkBuffer();
    void printProgress();

    std::string videoName_;
    std::string audioName_;
    std::string textName_;
    bool textMade_ = false;
    int reportedOffsetMs_ = 0;
};
