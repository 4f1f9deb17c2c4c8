// The ty stream synthesizer: packs an MPEG-2 video elementary stream and an MPEG-1
// Layer II or AC-3 audio elementary stream into whole ty chunks the way a recorder
// does, optionally with the faults that real recordings carry, and says what it did.
// It streams: memory stays flat however many chunks it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_es.h"
#include "ty_layout.h"
#include "video_es.h"

namespace tysynth {

// Series 2 recorders file no video PES header records: a 16-byte PES header leads the
// sequence-header record of each picture group (the picture record when the group has
// none). Their MPEG audio carries a 16-byte MPEG-2 PES header, either as a record of its
// own before the frame (Series2Standalone, as Standalone) or in front of the frame in
// the same record (Series2Embedded, as DTivo).
enum class Layout { DTivo, Standalone, Series2Standalone, Series2Embedded };

enum class FaultKind {
    Duplicate,     // chunk `at` is written twice in a row
    Hole,          // chunks `at` .. `at` + count - 1 are not written
    OutOfSequence, // a copy of the earlier chunk `from` is written just before chunk `at`
    BadCount,      // a copy of chunk `at` with record count 0 goes just before it
    BadCountHigh,  // ... with a record count of 1280 or more
    BadSize,       // ... whose record sizes add up past the chunk end
    ShortAudio,    // audio frame `at` (in packing order) loses its last `count` bytes
    // Timelines. A shifted chunk has every PES timestamp moved; its bodies are untouched.
    Stray,     // a copy of chunk `at`, timestamps `ms` later, just before it (no repeat)
    LongHole,  // timestamps from chunk `at` on lie `ms` later: a signal loss the clock ran through
    AudioJump, // audio timestamps from chunk `at` on lie `ms` later, video stays
    BackJump,  // timestamps from chunk `at` on lie `ms` earlier
    StaleTail, // after the last chunk, copies of the first `count` chunks, timestamps `ms` later
};

struct Fault {
    FaultKind kind;
    uint64_t at = 0;
    uint64_t count = 1; // Hole: chunks dropped; ShortAudio: bytes cut; StaleTail: chunks
    uint64_t from = 0;  // OutOfSequence: the chunk copied
    uint64_t ms = 0;    // the timeline faults: how far the timestamps move
};

struct SynthOptions {
    Layout layout = Layout::DTivo;
    // PTS of the first source picture in display order (33 bits).
    uint64_t startPts = 900000;
    // Choose startPts so that the low 32 bits of the PTS wrap in the middle of the stream.
    bool wrapInMiddle = false;
    // Audio starts this many 90 kHz ticks before the first picture packed (negative: after).
    int64_t audioLeadTicks = 0;
    // The video source is packed this many times back to back, PTS going on.
    unsigned loops = 1;
    // When not 0: loop until at least this many bytes are written, ending at a GOP.
    uint64_t minBytes = 0;
    // Skip the source's first pictures (and the headers before them): a recording that
    // starts in the middle of a GOP.
    size_t startPicture = 0;
    // DTivo: cut audio records at chunk ends, carrying the rest into the next chunk.
    bool splitAudio = true;
    // Caption, XDS and data-service records among the audio and video.
    bool otherRecords = true;
    // Open the stream with the part header chunk a recorder puts before each part of a
    // recording (the TiVo file id, F5 46 7A BD, then 2 and the chunk size): no records,
    // and not counted among the natural chunks.
    bool partHeader = false;
    // The form of every chunk head.
    ChunkHead chunkHead = ChunkHead::Plain;
    // AC-3 records that hold their frame carry two pad bytes after it.
    bool ac3Pad = false;
    // Series 2: a picture group's sequence header, GOP header and first picture come in
    // one sequence-header record, led by the picture's PES header.
    bool seqWithPicture = false;
    // Natural chunks that end inside an audio packet (once they are a quarter full),
    // whatever would fit: the rest of the packet opens the next chunk.
    std::vector<uint64_t> cutAudioAt;
    std::vector<Fault> faults;
};

// What a fault did, in the coordinates a test needs.
struct FaultReport {
    Fault fault;
    uint64_t outputChunk = 0; // index in the written stream of the (first) affected chunk
    // Holes: the packed video bytes and the audio frames (any of whose bytes) were lost.
    uint64_t videoFrom = 0, videoTo = 0;
    uint64_t audioFrameFrom = 0, audioFrameTo = 0;
    // OutOfSequence: how far (ticks) the copy's first audio lies behind chunk `at`'s.
    uint64_t audioPtsDistance = 0;
};

struct SynthReport {
    Layout layout = Layout::DTivo;
    AudioCodec codec = AudioCodec::MpegLayerII;
    uint64_t naturalChunks = 0; // chunks the recorder made
    uint64_t chunksWritten = 0; // chunks in the output, faults included
    bool partHeader = false;    // the first of them is the part header
    uint64_t bytesWritten = 0;
    uint64_t startPts = 0; // as used (after wrapInMiddle)
    // Packed video: every source byte from the first packed unit on, in order.
    uint64_t videoBytes = 0;
    uint64_t pictures = 0;
    uint64_t loops = 0;
    // The first sequence-header record and the PTS of the video PES header after it.
    uint64_t firstSeqVideoOffset = 0; // in the packed video
    uint64_t firstVidPts = 0;         // 33 bits
    bool haveFirstVidPts = false;
    uint64_t firstPictureSourceOffset = 0; // source offset of the first packed unit
    // Audio: frame i (packing order) is source frame i mod sourceFrames, with PTS
    // audioStartPts + floor(i * audioTicksNum / audioTicksDen) (mod 2^33).
    uint64_t audioStartPts = 0;
    uint64_t audioTicksNum = 0, audioTicksDen = 1;
    uint64_t audioFrames = 0;
    uint64_t sourceAudioFrames = 0;
    uint64_t videoTicksNum = 0, videoTicksDen = 1; // one frame period
    int64_t wrapChunk = -1;                        // natural chunk in which the low 32 PTS bits wrap, -1 none
    std::vector<FaultReport> faults;

    uint64_t audioFramePts(uint64_t i) const;
};

class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    // One whole chunk of kChunkSize bytes; false stops the synthesizer.
    virtual bool writeChunk(const uint8_t *chunk) = 0;
};

struct Sources {
    const uint8_t *video = nullptr;
    size_t videoLength = 0;
    VideoEsInfo videoInfo;
    const uint8_t *audio = nullptr;
    size_t audioLength = 0;
    AudioEsInfo audioInfo;
};

// Scans both elementary streams into `sources`; the data must outlive it. Returns 0,
// or -1 with a reason in *error.
int prepareSources(const uint8_t *video, size_t videoLength, const uint8_t *audio, size_t audioLength, Sources *sources,
                   std::string *error);

// Writes the whole stream to `sink`. Returns 0, or -1 with a reason in *error.
int synthesize(const SynthOptions &options, const Sources &sources, ChunkSink *sink, SynthReport *report,
               std::string *error);

// The report as a small JSON object.
std::string reportJson(const SynthReport &report);

// Parses a fault written as "dup:AT", "hole:AT:COUNT", "oos:AT:FROM", "bad-count:AT",
// "bad-count-high:AT", "bad-size:AT", "short-audio:FRAME:BYTES", "stray:AT:MS",
// "long-hole:AT:MS", "audio-jump:AT:MS", "back-jump:AT:MS" or "stale-tail:COUNT:MS".
bool parseFault(const char *text, Fault *fault);

} // namespace tysynth
