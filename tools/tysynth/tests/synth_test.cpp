// What the synthesizer writes, read back with a plain reader of the chunk layout:
// the sources come out whole and in order, timestamps follow the pictures and frames,
// chunks stay in step the way a demultiplexer expects, and faults are what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "chunk_builder.h"
#include "test_support.h"
#include "ty_layout.h"

namespace {

using tysynth::AudioCodec;
using tysynth::Fault;
using tysynth::FaultKind;
using tysynth::Layout;
using tysynth::SynthOptions;
using tysynth::SynthReport;
using tytest::Chunk;

// Copies each chunk as it arrives, so the result does not depend on how long the caller's buffer
// lives. It reports success every time, so a run is not stopped from this side.
struct MemorySink : tysynth::ChunkSink {
    std::vector<Chunk> chunks;
    bool writeChunk(const uint8_t *chunk) override
    {
        chunks.emplace_back(chunk, chunk + tysynth::kChunkSize);
        return true;
    }
};

// Runs the synthesizer into memory. The checks are EXPECT and not ASSERT because a fatal gtest
// assertion cannot be used in a function that returns a value; after a failure the caller still
// gets whatever chunks were written. The report must not be null, as its chunk count is compared
// with what the sink received.
std::vector<Chunk> make(const SynthOptions &options, const tytest::SourceSet &set, SynthReport *report)
{
    MemorySink sink;
    std::string error;
    EXPECT_EQ(tysynth::synthesize(options, set.sources, &sink, report, &error), 0) << error;
    EXPECT_EQ(sink.chunks.size(), report->chunksWritten);
    return sink.chunks;
}

using tytest::sources;

// The expected video of a run of several passes. The offset applies to the first pass alone, since
// later passes start at the top of the source: from 100 with 3 loops gives three lengths less 100
// bytes.
std::vector<uint8_t> sourceVideo(const tytest::SourceSet &set, size_t from = 0, unsigned loops = 1)
{
    std::vector<uint8_t> v;
    for (unsigned i = 0; i < loops; ++i)
        v.insert(v.end(), set.video.begin() + (i ? 0 : from), set.video.end());
    return v;
}

// Frame numbers run on past the end of the source and wrap, as looped audio does: with 500 source
// frames, frame 500 is frame 0 again. The source must hold at least one frame.
std::vector<uint8_t> sourceFrame(const tytest::SourceSet &set, uint64_t i)
{
    const auto &frames = set.sources.audioInfo.frames;
    const auto &f = frames[i % frames.size()];
    return std::vector<uint8_t>(set.audio.begin() + f.offset, set.audio.begin() + f.offset + f.length);
}

// Every picture's PTS exactly once: start + floor(d * 3003) over the display positions.
void expectPictureTimes(const tytest::ParsedStream &p, const SynthReport &r, int64_t firstDisplay)
{
    ASSERT_EQ(p.videoPts.size(), r.pictures);
    // Pictures are sent in decoding order, which differs from display order where there are B
    // pictures, so the times are sorted before they are matched to display positions. With the
    // counts equal, a duplicate or a gap shifts the sorted list and fails.
    std::vector<uint64_t> sorted = p.videoPts;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        uint64_t d = static_cast<uint64_t>(firstDisplay) + i;
        // Multiplying before dividing keeps the rounding from adding up over a long stream. At
        // 3003 ticks a picture, display position 20 falls 60060 ticks after the start. The
        // remainder keeps the result within the 33 bits a PTS has.
        ASSERT_EQ(sorted[i], (r.startPts + d * r.videoTicksNum / r.videoTicksDen) % (1ull << 33)) << "picture " << i;
    }
}

// Checks the reassembled packets one by one against the report's own clock and the looping source.
// It knows the header sizes of the DTivo and Standalone layouts; the Series 2 layouts are checked
// in the Generations test, where an embedded Layer II header is 16 bytes long.
void expectAudio(const tytest::ParsedStream &p, const tytest::SourceSet &set, const SynthReport &r, Layout layout)
{
    ASSERT_EQ(p.audio.size(), r.audioFrames);
    const bool ac3 = r.codec == AudioCodec::Ac3;
    size_t header = layout == Layout::Standalone ? 16 : ac3 ? 14 : 11;
    // This is the subtype of the record that opens the packet; records that continue it are not
    // compared.
    uint8_t subtype = ac3 ? 9 : 3;
    for (size_t i = 0; i < p.audio.size(); ++i) {
        const tytest::AudioPacket &a = p.audio[i];
        ASSERT_EQ(a.headerLength, header) << "frame " << i;
        ASSERT_EQ(a.firstSubtype, subtype) << "frame " << i;
        ASSERT_EQ(a.pts, r.audioFramePts(i)) << "frame " << i;
        ASSERT_TRUE(a.frame == sourceFrame(set, i)) << "frame " << i;
    }
}

// The tolerances a continuity test allows between chunks: video within 300 ms of the
// last video seen, audio within three frame steps of the last audio seen.
void expectChunksInStep(const tytest::ParsedStream &p, const SynthReport &r)
{
    // Whole ticks per audio frame, 2160 for the Layer II source, so the limit below is 6480 ticks
    // there.
    const uint64_t audioStep = r.audioTicksNum / r.audioTicksDen;
    bool haveV = false, haveA = false;
    uint64_t lastV = 0, lastA = 0;
    for (size_t c = 0; c < p.chunkPts.size(); ++c) {
        const tytest::ChunkPts &cp = p.chunkPts[c];
        if (cp.haveVideo) {
            if (haveV) {
                // The distance is taken both ways because a chunk may open with a B picture that
                // is shown before the last one of the chunk before. 27000 ticks are 300 ms at 90
                // kHz.
                uint64_t d = cp.minVideo > lastV ? cp.minVideo - lastV : lastV - cp.minVideo;
                EXPECT_LE(d, 27000u) << "video of chunk " << c;
            }
            haveV = true;
            lastV = cp.maxVideo;
        }
        if (cp.haveAudio) {
            if (haveA) {
                // The subtraction is unsigned, so audio that steps backwards turns into a huge
                // number and fails as well. Audio has no reordering, which is why one direction is
                // enough.
                EXPECT_LE(cp.firstAudio - lastA, 3 * audioStep) << "audio of chunk " << c;
            }
            // The last times are kept over chunks that carry no audio, so a long gap is measured
            // from the last audio seen and not from the chunk just before.
            haveA = true;
            lastA = cp.lastAudio;
        }
    }
}

struct LayoutCase {
    // Becomes the test's name suffix, so it must be unique in the list and made of letters, digits
    // or underscores.
    const char *name;
    Layout layout;
    const char *audio;
    bool split;
};

// gtest finds this by argument lookup and prints the name in failure messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class Structure : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Structure, SourcesComeBackWholeWithTheirTimes)
{
    const LayoutCase &lc = GetParam();
    const tytest::SourceSet &set = sources(lc.audio);
    SynthOptions o;
    o.layout = lc.layout;
    o.splitAudio = lc.split;
    SynthReport r;
    std::vector<Chunk> chunks = make(o, set, &r);
    // A handful of chunks could pass the checks below without meeting a split packet or a chunk
    // boundary of interest, and an empty run would have no front or back to look at.
    ASSERT_GT(chunks.size(), 20u);
    tytest::ParsedStream p = tytest::parseStream(chunks);

    EXPECT_TRUE(p.tablesOk);
    EXPECT_LE(p.maxRecords, tysynth::kMaxRecordsPerChunk);
    EXPECT_TRUE(p.video == sourceVideo(set)) << "video differs from the source";
    EXPECT_EQ(r.videoBytes, set.video.size());
    EXPECT_TRUE(p.seqStartsWithCode);
    // Cleared by the parser when the video record that follows a sequence header is something
    // other than a PES header.
    EXPECT_TRUE(p.seqThenPes);
    EXPECT_TRUE(r.haveFirstVidPts);
    EXPECT_EQ(r.firstVidPts, o.startPts);
    // The first picture sent is also the first one shown, so no reordering delay comes between the
    // start time and the first video PTS.
    EXPECT_EQ(p.videoPts.front(), o.startPts);
    expectPictureTimes(p, r, 0);
    expectAudio(p, set, r, lc.layout);
    EXPECT_EQ(r.audioStartPts, o.startPts);
    expectChunksInStep(p, r);

    // A 16-byte audio record of subtype 3 marks a Standalone recorder, and nothing else.
    if (lc.layout == Layout::DTivo)
        EXPECT_EQ(p.sixteenByteSubtype3Audio, 0u);
    else
        EXPECT_EQ(p.sixteenByteSubtype3Audio, r.audioFrames);
    if (lc.split)
        EXPECT_GT(p.splitPackets, 0u);
    else
        EXPECT_EQ(p.splitPackets, 0u);
    // With default options both kinds of other records have to turn up: those whose data sits in
    // the table entry and those with a body.
    EXPECT_GT(p.headerOnly, 0u);
    EXPECT_GT(p.otherWithBody, 0u);

    // Audio runs to the end of the video and no further.
    uint64_t videoEnd = r.startPts + r.pictures * r.videoTicksNum / r.videoTicksDen;
    // The last frame starts before the video ends, and two frame steps later the end has been
    // reached. With a step of 2160 its PTS lies at most 4320 ticks before the end of the video.
    EXPECT_LT(p.audio.back().pts, videoEnd);
    EXPECT_GE(p.audio.back().pts + 2 * r.audioTicksNum / r.audioTicksDen, videoEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Structure,
    ::testing::Values(LayoutCase{"DTivoLayerII", Layout::DTivo, "audio.mp2", true},
                      LayoutCase{"DTivoLayerIIWhole", Layout::DTivo, "audio.mp2", false},
                      LayoutCase{"DTivoAc3", Layout::DTivo, "audio.ac3", true},
                      LayoutCase{"StandaloneLayerII", Layout::Standalone, "audio.mp2", true},
                      LayoutCase{"StandaloneLayerIIWhole", Layout::Standalone, "audio.mp2", false}),
    [](const ::testing::TestParamInfo<LayoutCase> &param) { return std::string(param.param.name); });

// Series 2 layouts, the indexed and older chunk heads and AC-3 pad bytes: the sources
// still come back whole, the video PES headers lead the video records instead of being
// records of their own, and every head says what its form says.
struct GenerationCase {
    const char *name;
    Layout layout;
    const char *audio;
    tysynth::ChunkHead head;
    bool ac3Pad;
    bool seqWithPicture = false;
};

void PrintTo(const GenerationCase &c, std::ostream *os)
{
    *os << c.name;
}

class Generations : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(Generations, SourcesAndHeadsAreWhatTheLayoutSays)
{
    const GenerationCase &c = GetParam();
    const tytest::SourceSet &set = sources(c.audio);
    SynthOptions o;
    o.layout = c.layout;
    o.chunkHead = c.head;
    o.ac3Pad = c.ac3Pad;
    o.seqWithPicture = c.seqWithPicture;
    SynthReport r;
    std::vector<Chunk> chunks = make(o, set, &r);
    ASSERT_GT(chunks.size(), 20u);
    tytest::ParsedStream p = tytest::parseStream(chunks);
    EXPECT_TRUE(p.tablesOk);
    EXPECT_TRUE(p.video == sourceVideo(set)) << "video differs from the source";
    EXPECT_TRUE(p.seqStartsWithCode);
    const bool series2 = c.layout == Layout::Series2Standalone || c.layout == Layout::Series2Embedded;
    // One PES header per picture, leading a record on Series 2 and a record of its own otherwise.
    EXPECT_EQ(p.leadingVideoPes, series2 ? r.pictures : 0u);
    expectPictureTimes(p, r, 0);
    EXPECT_EQ(r.firstVidPts, o.startPts);

    const bool ac3 = r.codec == AudioCodec::Ac3;
    const bool apart = c.layout == Layout::Standalone || c.layout == Layout::Series2Standalone;
    const size_t header = ac3 ? 14 : c.layout == Layout::DTivo ? 11 : 16;
    ASSERT_EQ(p.audio.size(), r.audioFrames);
    for (size_t i = 0; i < p.audio.size(); ++i) {
        const tytest::AudioPacket &a = p.audio[i];
        std::vector<uint8_t> frame = sourceFrame(set, i);
        if (c.ac3Pad && ac3)
            frame.resize(frame.size() + tysynth::kAc3PadLength, 0);
        ASSERT_EQ(a.headerLength, header) << "frame " << i;
        ASSERT_EQ(a.pts, r.audioFramePts(i)) << "frame " << i;
        ASSERT_TRUE(a.frame == frame) << "frame " << i;
    }
    EXPECT_EQ(p.sixteenByteSubtype3Audio, apart ? r.audioFrames : 0u);

    // Where the pictures lie: each group's first one in its sequence-header record, or
    // every one in a record of its own behind a GOP record.
    size_t sequences = 0, gopRecords = 0, picturesInSeqRecords = 0;
    for (const auto &u : set.sources.videoInfo.units)
        sequences += u.kind == tysynth::VideoUnitKind::Sequence;
    for (const Chunk &chunk : chunks) {
        std::vector<tytest::ReadRecord> records;
        ASSERT_TRUE(tytest::readChunk(chunk.data(), &records));
        for (const tytest::ReadRecord &rec : records) {
            if (rec.type != tysynth::kVideoType)
                continue;
            gopRecords += rec.subtype == tysynth::kVideoGopSubtype;
            const uint8_t code[] = {0, 0, 1, 0};
            if (rec.subtype == tysynth::kVideoSeqSubtype &&
                std::search(rec.body.begin(), rec.body.end(), code, code + 4) != rec.body.end())
                ++picturesInSeqRecords;
        }
    }
    EXPECT_EQ(picturesInSeqRecords, c.seqWithPicture ? sequences : 0u);
    EXPECT_EQ(gopRecords == 0, c.seqWithPicture);

    for (size_t k = 0; k < chunks.size(); ++k) {
        const uint8_t *h = chunks[k].data();
        std::vector<tytest::ReadRecord> records;
        ASSERT_TRUE(tytest::readChunk(h, &records));
        unsigned seq = tysynth::kNoSeqIndex;
        for (size_t i = 0; i < records.size() && seq == tysynth::kNoSeqIndex; ++i)
            if (records[i].type == tysynth::kVideoType && records[i].subtype == tysynth::kVideoSeqSubtype)
                seq = static_cast<unsigned>(i);
        if (c.head == tysynth::ChunkHead::Older) {
            ASSERT_LE(records.size(), tysynth::kOlderMaxRecords);
            EXPECT_EQ(h[0], records.size()) << "chunk " << k;
            EXPECT_EQ(h[1], seq == tysynth::kNoSeqIndex ? 0xFF : seq) << "chunk " << k;
            EXPECT_EQ(h[3] & 0x80, 0) << "chunk " << k;
        } else {
            EXPECT_EQ(h[0] | h[1] << 8, records.size()) << "chunk " << k;
            EXPECT_EQ(h[2] | h[3] << 8, seq == tysynth::kNoSeqIndex ? 0xFFFF : (seq | 0x8000)) << "chunk " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Generations,
    ::testing::Values(GenerationCase{"Series2StandaloneLayerII", Layout::Series2Standalone, "audio.mp2",
                                     tysynth::ChunkHead::Indexed, false},
                      GenerationCase{"Series2EmbeddedLayerII", Layout::Series2Embedded, "audio.mp2",
                                     tysynth::ChunkHead::Indexed, false},
                      GenerationCase{"Series2EmbeddedAc3Padded", Layout::Series2Embedded, "audio.ac3",
                                     tysynth::ChunkHead::Indexed, true},
                      GenerationCase{"Series2StandalonePictureInSeqRecord", Layout::Series2Standalone, "audio32k.mp2",
                                     tysynth::ChunkHead::Indexed, false, true},
                      GenerationCase{"Series2EmbeddedPictureInSeqRecord", Layout::Series2Embedded, "audio32k.mp2",
                                     tysynth::ChunkHead::Older, false, true},
                      GenerationCase{"DTivoAc3Padded", Layout::DTivo, "audio.ac3", tysynth::ChunkHead::Indexed, true},
                      GenerationCase{"StandaloneOlderHead", Layout::Standalone, "audio.mp2", tysynth::ChunkHead::Older,
                                     false},
                      GenerationCase{"DTivoOlderHead", Layout::DTivo, "audio.mp2", tysynth::ChunkHead::Older, false}),
    [](const ::testing::TestParamInfo<GenerationCase> &param) { return std::string(param.param.name); });

// TEST uses just the suite name here and not the parameterised class, so this runs once as
// Structure, next to the cases under Layouts/Structure.
TEST(Structure, WithoutOtherRecords)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions o;
    o.otherRecords = false;
    SynthReport r;
    tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
    EXPECT_EQ(p.headerOnly + p.otherWithBody, 0u);
    EXPECT_TRUE(p.video == sourceVideo(set));
}

// The part header goes first and changes nothing after it.
TEST(Structure, PartHeaderOpensTheStream)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions plain, headed;
    headed.partHeader = true;
    SynthReport r1, r2;
    std::vector<Chunk> a = make(plain, set, &r1), b = make(headed, set, &r2);
    // The header takes a whole chunk, so the other chunks move back by one position and keep their
    // bytes.
    ASSERT_EQ(b.size(), a.size() + 1);
    const uint8_t expected[12] = {0xF5, 0x46, 0x7A, 0xBD, 0, 0, 0, 2, 0, 2, 0, 0};
    EXPECT_EQ(0, memcmp(b[0].data(), expected, sizeof expected));
    EXPECT_TRUE(std::all_of(b[0].begin() + 12, b[0].end(), [](uint8_t x) { return x == 0; }));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin() + 1));
    // The part header is not counted as a natural chunk, so chunk numbers given in options mean
    // the same with or without it.
    EXPECT_EQ(r2.naturalChunks, r1.naturalChunks);
}

// A chunk may be made to end inside an audio packet; the packet goes on in the next.
TEST(Structure, ChunkEndsInsideAnAudioPacket)
{
    for (Layout layout : {Layout::DTivo, Layout::Standalone}) {
        SCOPED_TRACE(layout == Layout::DTivo ? "DTivo" : "Standalone");
        const tytest::SourceSet &set = sources("audio.mp2");
        SynthOptions o;
        o.layout = layout;
        // Numbers of chunks that have to end in the middle of an audio packet.
        o.cutAudioAt = {7, 20};
        SynthReport r;
        tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
        EXPECT_TRUE(p.tablesOk);
        for (uint64_t k : o.cutAudioAt) {
            size_t spanning = 0;
            // Packets follow one another without overlap, so no more than one can begin in chunk k
            // and end in k + 1. A count of 0 means the cut was not made.
            for (const auto &a : p.audio)
                if (a.firstChunk == k && a.lastChunk == k + 1)
                    ++spanning;
            EXPECT_EQ(spanning, 1u) << "chunk " << k;
        }
        EXPECT_TRUE(p.video == sourceVideo(set));
        expectAudio(p, set, r, layout);
        // A cut must not break the 16-byte header record, or the Standalone count would drop below
        // one per frame.
        EXPECT_EQ(p.sixteenByteSubtype3Audio, layout == Layout::DTivo ? 0u : r.audioFrames);
    }
}

// Faults change the clean stream in exactly the way named, and nowhere else.
struct FaultCase {
    // Goes through the same parser as a fault given as text, so the table tests the text form too.
    const char *faultText;
    // The clean chunk indexes in output order; -1 marks the inserted (bad) chunk.
    std::vector<int> (*expected)(int natural);
};

// The clean order 0 to n - 1, which the cases below edit. They index up to position 25, so the
// clean stream has to be at least that long.
std::vector<int> identity(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

const FaultCase kFaultCases[] = {
    {"dup:12",
     [](int n) {
         auto v = identity(n);
         // Inserting before position 13 puts the copy right after the original: 11, 12, 12, 13.
         v.insert(v.begin() + 13, 12);
         return v;
     }},
    {"hole:15:3",
     [](int n) {
         auto v = identity(n);
         // The end of the range is not included, so chunks 15, 16 and 17 go and 14 is followed by
         // 18.
         v.erase(v.begin() + 15, v.begin() + 18);
         return v;
     }},
    {"oos:25:3",
     [](int n) {
         auto v = identity(n);
         // The old chunk is added and nothing is replaced: 24, 3, 25.
         v.insert(v.begin() + 25, 3);
         return v;
     }},
    {"bad-count:12",
     [](int n) {
         auto v = identity(n);
         v.insert(v.begin() + 12, -1);
         return v;
     }},
    {"bad-count-high:12",
     [](int n) {
         auto v = identity(n);
         v.insert(v.begin() + 12, -1);
         return v;
     }},
    {"bad-size:12",
     [](int n) {
         auto v = identity(n);
         v.insert(v.begin() + 12, -1);
         return v;
     }},
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.faultText;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ChangeTheCleanStreamAsNamed)
{
    const FaultCase &fc = GetParam();
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions clean;
    SynthReport cleanReport;
    std::vector<Chunk> base = make(clean, set, &cleanReport);

    SynthOptions o;
    Fault f;
    ASSERT_TRUE(tysynth::parseFault(fc.faultText, &f));
    o.faults.push_back(f);
    SynthReport r;
    std::vector<Chunk> out = make(o, set, &r);
    // Natural chunks are counted before faults are applied, so inserting or dropping some leaves
    // the number alone.
    EXPECT_EQ(r.naturalChunks, cleanReport.naturalChunks);

    std::vector<int> order = fc.expected(static_cast<int>(base.size()));
    ASSERT_EQ(out.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // Clean chunks must match byte for byte, which shows that a fault does not disturb the
        // packing of what comes after it.
        if (order[i] >= 0) {
            EXPECT_TRUE(out[i] == base[order[i]]) << "output chunk " << i << " is not clean chunk " << order[i];
            continue;
        }
        // The bad chunk is a copy of the chunk it precedes, broken in one place.
        EXPECT_EQ(r.faults[0].outputChunk, i);
        const Chunk &bad = out[i];
        const Chunk &good = base[f.at];
        // The count as the indexed head stores it, low byte first.
        unsigned n = bad[0] + 256u * bad[1];
        if (f.kind == FaultKind::BadCount) {
            EXPECT_EQ(n, 0u);
            EXPECT_TRUE(std::equal(bad.begin() + 2, bad.end(), good.begin() + 2));
        } else if (f.kind == FaultKind::BadCountHigh) {
            // 1280 is 5 * 256, so the high byte of the count is at least 5. The rest of the chunk,
            // from byte 2 on, is left as it was.
            EXPECT_GE(n, 1280u);
            EXPECT_TRUE(std::equal(bad.begin() + 2, bad.end(), good.begin() + 2));
        } else {
            // Adds up the space the chunk claims: head, table and record bodies. The broken copy
            // claims more than a chunk holds although its count is still right.
            size_t sum = 4 + 16 * n, differing = 0;
            for (unsigned e = 0; e < n && e < 100; ++e) {
                const uint8_t *entry = bad.data() + 4 + 16 * e;
                // These entries carry their data in the table, so their size bits are no length
                // and must stay out of the sum.
                bool headerOnly = entry[3] >= 1 && entry[3] <= 5 && (entry[0] & 0x80);
                if (!headerOnly)
                    sum += (entry[0] << 12) | (entry[1] << 4) | (entry[2] >> 4);
                if (memcmp(entry, good.data() + 4 + 16 * e, 16) != 0)
                    ++differing;
            }
            EXPECT_GT(sum, tysynth::kChunkSize);
            // One changed table entry is enough to overflow the chunk, and a second one would be
            // damage the fault did not name.
            EXPECT_EQ(differing, 1u);
        }
    }

    if (f.kind == FaultKind::Hole) {
        // The report names the video bytes and audio frames the dropped chunks held.
        tytest::ParsedStream before = tytest::parseStream(std::vector<Chunk>(base.begin(), base.begin() + f.at));
        // Parsing the clean stream up to the start of the hole and again up to its end gives the
        // range that was lost. For a hole of 3 at 15 these are the first 15 and the first 18
        // chunks.
        tytest::ParsedStream dropped =
            tytest::parseStream(std::vector<Chunk>(base.begin(), base.begin() + f.at + f.count));
        EXPECT_EQ(r.faults[0].videoFrom, before.video.size());
        EXPECT_EQ(r.faults[0].videoTo, dropped.video.size());
        EXPECT_EQ(r.faults[0].outputChunk, f.at); // the chunk after the hole
        // The parser lists finished packets alone. A packet cut by either edge of the hole is
        // damaged too but missing from these counts, hence the inequality here and the one extra
        // frame allowed at the end.
        EXPECT_LE(r.faults[0].audioFrameFrom, before.audio.size());
        EXPECT_GE(r.faults[0].audioFrameTo, dropped.audio.size());
        EXPECT_LE(r.faults[0].audioFrameTo, dropped.audio.size() + 1);
    }
    if (f.kind == FaultKind::OutOfSequence) {
        EXPECT_EQ(r.faults[0].outputChunk, f.at);
        // 450000 ticks are five seconds at 90 kHz.
        EXPECT_GT(r.faults[0].audioPtsDistance, 450000u) << "the copy comes from more than five seconds back";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &param) {
                             std::string name = param.param.faultText;
                             // Test names may not hold colons or hyphens, so bad-count-high:12
                             // becomes bad_count_high_12.
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
                             return name;
                         });

TEST(Faults, ShortAudioFrameLosesItsTail)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions o;
    // Takes 3 bytes off the end of audio frame 100.
    o.faults.push_back({FaultKind::ShortAudio, 100, 3, 0});
    SynthReport r;
    tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
    ASSERT_GT(p.audio.size(), 101u);
    std::vector<uint8_t> expected = sourceFrame(set, 100);
    expected.resize(expected.size() - 3);
    EXPECT_TRUE(p.audio[100].frame == expected);
    EXPECT_TRUE(p.audio[99].frame == sourceFrame(set, 99));
    // The parser finds packet ends by their length fields. If the field still counted the lost
    // bytes, packet 100 would swallow the start of packet 101 and this check would fail.
    EXPECT_TRUE(p.audio[101].frame == sourceFrame(set, 101));
}

TEST(Faults, BeyondTheStreamIsAnError)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    // All three are well-formed and parse; they can be refused only once the stream is known. The
    // last one wants chunk 5 placed before chunk 3, ahead of its own turn.
    for (const char *faultText : {"dup:5000", "short-audio:100000:2", "oos:3:5"}) {
        SynthOptions o;
        Fault f;
        ASSERT_TRUE(tysynth::parseFault(faultText, &f)) << faultText;
        o.faults.push_back(f);
        MemorySink sink;
        SynthReport r;
        std::string error;
        EXPECT_EQ(tysynth::synthesize(o, set.sources, &sink, &r, &error), -1) << faultText;
        EXPECT_FALSE(error.empty());
    }
}

// Audio that starts before the video (or after it) keeps its own clock.
TEST(Timing, AudioLead)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    for (int64_t leadMs : {0, 1500, -300}) {
        SCOPED_TRACE(leadMs);
        SynthOptions o;
        // 90 ticks to the millisecond. A positive lead starts the audio earlier: 1500 ms moves its
        // first PTS 135000 ticks before the video, while -300 ms moves it 27000 ticks after.
        o.audioLeadTicks = leadMs * 90;
        SynthReport r;
        tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
        EXPECT_EQ(r.audioStartPts, static_cast<uint64_t>(static_cast<int64_t>(o.startPts) - leadMs * 90));
        ASSERT_FALSE(p.audio.empty());
        EXPECT_EQ(p.audio.front().pts, r.audioStartPts);
        expectAudio(p, set, r, Layout::DTivo);
        expectChunksInStep(p, r);
        EXPECT_TRUE(p.video == sourceVideo(set));
        // Records go in time order: the audio due before the first picture is decoded
        // (a frame ahead of its display, as B pictures follow) comes first.
        size_t early = 0;
        // Counts frames of 2160 ticks due more than one picture before the first display time. For
        // a lead of 1500 ms frame 61 is at -3240 and still counts, frame 62 at -1080 does not, so
        // 62 come first. The other two leads give 0.
        while (-leadMs * 90 + static_cast<int64_t>(early) * 2160 < -3003)
            ++early;
        EXPECT_EQ(p.audioBeforeFirstVideo, early);
    }
}

TEST(Timing, ThirtyTwoBitWrapInTheMiddle)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions o;
    o.wrapInMiddle = true;
    SynthReport r;
    std::vector<Chunk> chunks = make(o, set, &r);
    tytest::ParsedStream p = tytest::parseStream(chunks);
    // The smallest and largest are searched for because the video times are not in sending order.
    auto [lo, hi] = std::minmax_element(p.videoPts.begin(), p.videoPts.end());
    EXPECT_LT(*lo, 1ull << 32);
    EXPECT_GE(*hi, 1ull << 32);
    EXPECT_LT(p.audio.front().pts, 1ull << 32);
    EXPECT_GE(p.audio.back().pts, 1ull << 32);
    // The chunk where the times pass 2^32 must lie in the middle half of the stream, so a reader
    // meets enough of it on both sides. The PTS itself has 33 bits and simply goes on.
    EXPECT_GT(r.wrapChunk, static_cast<int64_t>(chunks.size() / 4));
    EXPECT_LT(r.wrapChunk, static_cast<int64_t>(chunks.size() * 3 / 4));
    expectPictureTimes(p, r, 0);
    expectAudio(p, set, r, Layout::DTivo);
}

TEST(Timing, LoopsGoOnWithTime)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions o;
    o.loops = 3;
    SynthReport r;
    tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
    EXPECT_EQ(r.loops, 3u);
    EXPECT_TRUE(p.video == sourceVideo(set, 0, 3));
    expectPictureTimes(p, r, 0);
    EXPECT_GT(r.audioFrames, r.sourceAudioFrames); // the audio source looped too
    expectAudio(p, set, r, Layout::DTivo);
    expectChunksInStep(p, r);
}

TEST(Timing, MinimumSizeEndsAtAGop)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    SynthOptions o;
    // Two and a half times the video, so the run has to stop somewhere inside its third pass.
    o.minBytes = 2 * set.video.size() + set.video.size() / 2;
    SynthReport r;
    tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));
    EXPECT_GE(r.bytesWritten, o.minBytes);
    EXPECT_EQ(r.loops, 3u);
    // How far the third pass got, as an offset into the source video.
    size_t tail = p.video.size() - 2 * set.video.size();
    bool atSequence = false;
    for (const auto &u : set.sources.videoInfo.units)
        if (u.kind == tysynth::VideoUnitKind::Sequence && u.offset == tail)
            atSequence = true;
    EXPECT_TRUE(atSequence) << "the video ends at " << tail << " in its last pass";
    // The output ends inside the third pass, so it is compared with the front part of three full
    // ones. The temporary lives until the statement ends, which keeps its iterator usable.
    EXPECT_TRUE(std::equal(p.video.begin(), p.video.end(), sourceVideo(set, 0, 3).begin()));
}

// A recording that starts inside a GOP: the first sequence header comes later, and the
// first video PTS is that of the picture after it.
TEST(Timing, StartInsideAGop)
{
    const tytest::SourceSet &set = sources("audio.mp2");
    const auto &units = set.sources.videoInfo.units;
    SynthOptions o;
    o.startPicture = 20;
    SynthReport r;
    tytest::ParsedStream p = tytest::parseStream(make(o, set, &r));

    size_t picture = 0, startOffset = 0, secondSeq = 0;
    int64_t display = -1;
    for (size_t u = 0; u < units.size(); ++u) {
        // The count goes up for pictures alone, as the kind is tested first. It starts at 0, so 20
        // is the 21st picture in stream order.
        if (units[u].kind == tysynth::VideoUnitKind::Picture && picture++ == o.startPicture)
            startOffset = units[u].offset;
        // An offset of 0 stands for not found yet. That works because the start picture has others
        // before it, and this sequence header comes later still.
        if (startOffset && !secondSeq && units[u].kind == tysynth::VideoUnitKind::Sequence)
            secondSeq = units[u].offset;
        if (secondSeq && display < 0 && units[u].kind == tysynth::VideoUnitKind::Picture)
            display = units[u].displayIndex;
    }
    ASSERT_GT(startOffset, 0u);
    ASSERT_GT(secondSeq, startOffset);
    EXPECT_EQ(r.firstPictureSourceOffset, startOffset);
    EXPECT_TRUE(p.video == sourceVideo(set, startOffset));
    EXPECT_EQ(r.firstSeqVideoOffset, secondSeq - startOffset);
    // Display positions keep counting from the top of the source although the recording starts
    // later. A picture at display position 30 would get the start time plus 90090 ticks.
    EXPECT_EQ(r.firstVidPts, o.startPts + static_cast<uint64_t>(display) * 3003);
}

} // namespace

namespace {

// However full a chunk is, a record is taken only when it and its table entry fit.
TEST(ChunkBuilder, NeverOverfills)
{
    // The table grows by 16 bytes a record and shares this space with the bodies, so the two are
    // checked together.
    const size_t capacity = tysynth::kChunkSize - 4; // after the record count
    for (size_t left : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(40)}) {
        SCOPED_TRACE(left);
        tysynth::ChunkBuilder b;
        std::vector<uint8_t> body(capacity);
        // One record that leaves `left` bytes: its entry (16) and body.
        size_t size = capacity - 16 - left;
        ASSERT_TRUE(b.add(tysynth::makeRecordEntry(static_cast<uint32_t>(size), 0xE0, 8), body.data(), size));
        // Even a record without a body needs its 16-byte entry.
        EXPECT_EQ(b.fits(0), left >= 16);
        // The largest body that could still be added, after its own entry is paid for: 40 bytes
        // left allow 24, 17 allow 1, and 16 or fewer allow none.
        EXPECT_EQ(b.room(), left >= 16 ? left - 16 : 0);
        EXPECT_EQ(b.addHeaderOnly(tysynth::makeHeaderOnlyEntry(1, 2, 0x80, 0x80)), left >= 16);
        // What is left once the header-only record was taken or refused. A body one byte longer
        // would not fit even without an entry.
        size_t free = left >= 16 ? left - 16 : left;
        EXPECT_FALSE(b.add(tysynth::makeRecordEntry(static_cast<uint32_t>(free), 0xC0, 3), body.data(), free + 1));
        Chunk out(tysynth::kChunkSize);
        b.finish(out.data());
        std::vector<tytest::ReadRecord> records;
        EXPECT_TRUE(tytest::readChunk(out.data(), &records));
        // The refused records must leave no trace in the finished chunk.
        EXPECT_EQ(records.size(), left >= 16 ? 2u : 1u);
    }
}

} // namespace
