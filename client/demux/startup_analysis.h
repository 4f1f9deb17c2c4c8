// The start-up analysis: the first good chunks are held until they show the stream's
// kind, then read for the recorder kind, audio kind, the reference audio sizes and step,
// and the first video PTS. The held chunks then go on to the later stages.
#pragma once

#include <cstdint>
#include <memory>

#include "demux_kind.h"
#include "message_printer.h"
#include "stream_verdict.h"
#include "ty_chunk.h"

constexpr int kAnalysisChunks = 10; // good chunks held for the start-up analysis
// When those ten show no video PES header or no audio, the analysis holds on to
// further good chunks, up to this many in all, until both have been seen.
constexpr int kMaxAnalysisChunks = 40;

class StartupAnalysis {
public:
    explicit StartupAnalysis(MessagePrinter &printer);
    StartupAnalysis(const StartupAnalysis &) = delete;
    StartupAnalysis &operator=(const StartupAnalysis &) = delete;

    // Holds a good start-up chunk; false when no buffer could be had for it.
    bool holdForAnalysis(const unsigned char *data);
    // Whether the analysis should wait for more chunks, given the chunks counted before
    // the held ones and the length limit (0: none).
    bool analysisNeedsMore(int chunkCount, int lengthLimit) const;
    // Decides kind, audio, reference values over the held chunks, into the verdict;
    // false when the stream is abandoned.
    bool runAnalysis(StreamVerdict *verdict);
    int analysisCount() const { return analysisCount_; }
    const unsigned char *heldChunk(int i) const { return analysisBuffers[i].get(); }
    int buffersHeld() const;
    void releaseAnalysisBuffers();

private:
    friend class DemuxTestAccess;

    // The first video PTS of a chunk for the readers of the kind given, 0 without one.
    uint32_t findFirstVideoPts(const unsigned char *chunk, const DemuxKind &kind);

    bool isStandaloneChunk(const unsigned char *chunk) const;
    // Audio records that hold a Layer II frame (as layer2Kind finds one) or an AC-3 frame.
    void countAudioHeaders(const unsigned char *chunk, const DemuxKind &layer2Kind, int *layer2Count, int *ac3Count);
    uint32_t measureAudioSizes(const unsigned char *chunk, const DemuxKind &kind, uint32_t *standardFrameLength);
    uint32_t measureAudioDiff(const unsigned char *chunk, const DemuxKind &kind);
    // The layout the held chunks have shown, for a stream of the recorder kind given.
    StreamLayout recognizeLayout(TivoKind tivoKind);

    MessagePrinter &printer_;
    std::unique_ptr<unsigned char[]> analysisBuffers[kMaxAnalysisChunks];
    int analysisCount_ = 0;
    bool analysisSeqFound = false;
    // What the held chunks have shown so far: video PES header records (Series 1), PES
    // headers leading video records (Series 2), audio, the older chunk head.
    int analysisHeaderRecords = 0;
    int analysisLeadingHeaders = 0;
    bool analysisSawAudio = false;
    bool analysisOlderHead = false;
};
