// Builds ty chunks by hand for the tests: records appended in order, bodies packed
// behind the table, and the MPEG headers a recorder puts into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "ty_chunk.h"

using Bytes = std::vector<unsigned char>;

class ChunkBuilder {
public:
    // A record whose body is `body` (its size is the body's length unless sizeOverride >= 0).
    ChunkBuilder &add(unsigned type, unsigned subtype, const Bytes &body, long sizeOverride = -1);
    // A type 1..5 record with the header-only flag set (no body in the chunk).
    ChunkBuilder &addHeaderOnly(unsigned type, unsigned size);
    // Overrides the two uninterpreted head bytes (part of the duplicate test's head).
    ChunkBuilder &head(unsigned char b2, unsigned char b3);
    // The chunk, 131072 bytes; bodies that would run past the end are cut.
    Bytes build() const;
    // Count override for chunks whose count disagrees with the table.
    ChunkBuilder &count(unsigned n);

private:
    struct Record {
        unsigned char entry[16];
        Bytes body;
        bool headerOnly;
    };
    std::vector<Record> records_;
    unsigned char head2_ = 0, head3_ = 0;
    long countOverride_ = -1;
};

// One table entry with the given size, type and subtype (bytes 4..15 zero).
void setEntry(unsigned char *entry, unsigned size, unsigned type, unsigned subtype);

// MPEG-2 PES header (14 bytes) with a PTS (33 bits; low 32 given), stream id as given.
Bytes pesHeader(unsigned char streamId, uint64_t pts, unsigned char flagsByte7 = 0x80);
// MPEG-1 audio packet header (11 bytes: 00 00 01 C0, length, 5-byte PTS).
Bytes mpeg1AudioHeader(uint64_t pts);
// A Layer II frame of `length` bytes: header FF FD (or FF FC) + bit-rate byte + filler.
Bytes layer2Frame(size_t length, unsigned char rateByte = 0xA4, unsigned char second = 0xFD);
// An AC-3 frame: 0B 77, crc, code byte, filler.
Bytes ac3Frame(size_t length, unsigned char codeByte = 0x1C);
// A video sequence-header body beginning 00 00 01 B3 after `lead` zero bytes.
Bytes seqStartBody(size_t lead = 0, size_t length = 64);
Bytes concat(const Bytes &a, const Bytes &b);
Bytes filler(size_t length, unsigned char value = 0x55);

// Whole files and outputs; a fresh empty directory for one test, removed by the caller
// with removeTree.
using quillontest::fileExists;
using quillontest::makeTempDir;
using quillontest::readBytes;
using quillontest::readFile;
using quillontest::removeTree;
using quillontest::writeFile;

#include "demux_options.h"
#include "log_sink.h"

// Keeps what a context sends to the log pane and the status line.
class RecordingSink : public LogSink {
public:
    void logText(const char *text) override
    {
        log += text;
        ++logCalls;
    }
    void statusText(const char *text) override { status.push_back(text); }
    std::string log;
    int logCalls = 0;
    std::vector<std::string> status;
};

// The settings every test hands to its contexts; every test starts from the defaults
// and leaves them so.
extern DemuxOptions demuxOptions;
class OptionsReset {
public:
    OptionsReset() { reset(); }
    ~OptionsReset() { reset(); }
    static void reset()
    {
        demuxOptions.verboseLevel = 0;
        demuxOptions.makeTxtFiles = false;
        demuxOptions.initialJump = 0;
        demuxOptions.lengthLimit = 0;
    }
};

// Occurrences of needle in haystack, as an int for the counts the tests compare with.
int countOf(const std::string &haystack, const std::string &needle);

// A chunk as a recorder lays it out: optionally a sequence-header start, a video PES
// header with videoPts, some video data, then `packets` audio packets of the given
// kind from audioPts on, one frame step apart (Layer II 2160 ticks, AC-3 2880).
struct RecorderChunk {
    bool standalone = false;
    bool dolby = false;
    bool seq = true;
    uint32_t videoPts = 900000;
    uint32_t audioPts = 900000;
    int packets = 8;
    uint32_t audioStep = 0;  // 0: the frame duration of the audio kind
    unsigned char head2 = 0; // varies the chunk head so chunks are not duplicates
};
constexpr size_t kLayer2FrameLength = 576; // 192 kbit/s at 48 kHz (rate byte A4)
constexpr size_t kAc3FrameLength = 1536;   // 384 kbit/s at 48 kHz (code byte 1C)
Bytes recorderChunk(const RecorderChunk &recipe);
// A recording of `chunks` such chunks, one second apart, no two alike.
Bytes recorderRecording(int chunks);
