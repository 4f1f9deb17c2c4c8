// Helpers shared by the synthesizer's tests and the end-to-end split and mux tests: files,
// child processes, the ffmpeg-made sources and what a split keeps of them, and a reader of
// written chunks that knows nothing of the demultiplexer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "synth.h"

namespace tytest {

using quillontest::fileExists;
using quillontest::readBytes;
using quillontest::runProgram;
using quillontest::TempDir;

// Path of one of the test streams made at build time (video.m2v, audio.mp2, audio.ac3).
std::string fixture(const std::string &name);

// The sources of one recording, scanned once per process.
struct SourceSet {
    std::vector<uint8_t> video;
    std::vector<uint8_t> audio;
    tysynth::Sources sources;
};
// audioName: "audio.mp2" or "audio.ac3"; videoName: "video.m2v" or "video-interlaced.m2v".
// Returns nullptr when the fixtures are missing.
const SourceSet *sourceSet(const std::string &audioName, const std::string &videoName = "video.m2v");
// The same for a test: a missing fixture fails it, and the set is empty then.
const SourceSet &sources(const std::string &audioName, const std::string &videoName = "video.m2v");

// Source audio frames from..to (in packing order, the source looped), as the .m2a holds them.
std::vector<uint8_t> sourceFrames(const SourceSet &set, uint64_t from, uint64_t to);
// The first audio frame the splitter keeps: the first not too early for the first picture,
// by the low 32 bits of both timestamps.
uint64_t firstAudioFrame(const tysynth::SynthReport &r);
// The A/V offset the splitter reports for what was packed: the first picture against that
// frame, in whole milliseconds; negative when the audio plays late.
int expectedOffsetMs(const tysynth::SynthReport &r);

// Synthesizes into a file; returns the synthesizer's status and fills *report.
int synthesizeFile(const tysynth::SynthOptions &options, const SourceSet &set, const std::string &path,
                   tysynth::SynthReport *report, std::string *error);

// One record as a plain reader of the layout sees it.
struct ReadRecord {
    uint8_t type;
    uint8_t subtype;
    bool headerOnly;
    uint32_t size; // the size bits (for header-only records, their data)
    std::vector<uint8_t> body;
};
// Records of one 131072-byte chunk, by the usual head or else the older one; false when
// the table or a body runs past the chunk.
bool readChunk(const uint8_t *chunk, std::vector<ReadRecord> *records);

// The 33-bit PTS of the five bytes at p ('0010' or '0011' marker form).
uint64_t decodePts(const uint8_t *p);

// A written stream read back: video bodies, picture times, audio packets joined again
// over chunk ends, and per chunk what a continuity test would survey.
using Chunk = std::vector<uint8_t>;
std::vector<Chunk> readChunks(const std::string &path);

struct AudioPacket {
    uint64_t pts;
    size_t headerLength;
    std::vector<uint8_t> frame;
    size_t firstChunk, lastChunk;
    uint8_t firstSubtype;
};

// Per chunk, what a continuity test would survey.
struct ChunkPts {
    bool haveVideo = false, haveAudio = false;
    uint64_t minVideo = 0, maxVideo = 0, firstAudio = 0, lastAudio = 0;
};

struct ParsedStream {
    bool tablesOk = true;
    std::vector<uint8_t> video; // bodies of video records other than PES headers
    std::vector<uint64_t> videoPts;
    bool seqThenPes = true; // every sequence record is followed by a PES record
    bool seqStartsWithCode = true;
    size_t sixteenByteSubtype3Audio = 0;
    size_t leadingVideoPes = 0; // video records led by a PES header (Series 2)
    std::vector<AudioPacket> audio;
    size_t splitPackets = 0;
    size_t headerOnly = 0, otherWithBody = 0;
    size_t maxRecords = 0;
    std::vector<ChunkPts> chunkPts;
    size_t audioBeforeFirstVideo = 0; // audio packets begun before the first video PES
};

ParsedStream parseStream(const std::vector<Chunk> &chunks);

} // namespace tytest
