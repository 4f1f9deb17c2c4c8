// The chunk layout: validation by checkNumRecs, the body walk, and the audio recognisers.
#include <gtest/gtest.h>

#include <memory>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"

namespace {

// The count is read as byte0 + 256 * byte1. An expected 0 works as the rejection mark because a
// chunk with zero records is itself rejected.
struct CountCase {
    const char *name;
    unsigned char byte0, byte1;
    int expected; // 0 = rejected
};

// Tests here change the global demuxOptions, hence the OptionsReset member beside the context.
class CheckNumRecsTest : public ::testing::Test {
protected:
    OptionsReset options;
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
};

TEST_F(CheckNumRecsTest, CountByteLimits)
{
    // Empty tables: only the count and the 16-byte entries count toward the size.
    const CountCase cases[] = {
        {"zero records", 0, 0, 0},
        {"one record", 1, 0, 1},
        {"high byte 4 passes", 0xFF, 4, 1279},
        {"high byte 5 rejected", 0, 5, 0},
        {"high byte 0xFF rejected", 0xFF, 0xFF, 0},
    };
    for (const CountCase &c : cases) {
        Bytes chunk(kTyChunkSize, 0);
        chunk[0] = c.byte0;
        chunk[1] = c.byte1;
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), c.expected) << c.name;
    }
}

TEST_F(CheckNumRecsTest, TotalSizeBoundary)
{
    // One video record filling the chunk exactly, then one byte more.
    for (unsigned extra : {0u, 1u}) {
        sink.log.clear();
        demuxOptions.verboseLevel = 0;
        Bytes chunk = ChunkBuilder().add(kVideoRecord, 0, {}, kTyChunkSize - 20 + extra).build();
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), extra == 0 ? 1 : 0) << extra;
        EXPECT_EQ(sink.log, "") << "level 0 prints nothing";
    }
    // The size-wrong line shows the total at level 1 (it goes to the .txt only, so look there).
    std::string dir = makeTempDir();
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 1;
    ctx->openOutputs((dir + "/x").c_str());
    Bytes chunk = ChunkBuilder().add(kVideoRecord, 0, {}, kTyChunkSize - 19).build();
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), 0);
    ctx->closeOutputs();
    Bytes raw = readBytes(dir + "/x.txt");
    std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("\r\ncheckNumRecs: Number of Records:   1 ( 1  0  0  0)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("checkNumRecs: The size is wrong at 131073 bytes...\r\n"), std::string::npos) << text;
    removeTree(dir);
}

TEST_F(CheckNumRecsTest, OnlyFirstHundredSizesCount)
{
    ChunkBuilder b;
    for (int i = 0; i < 100; ++i)
        b.add(kAudioRecord, 0, filler(100));
    // Fifty more whose sizes reach far past the chunk end.
    for (int i = 0; i < 50; ++i)
        b.add(kVideoRecord, 0, {}, 0xFFFFF);
    Bytes chunk = b.build();
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), 150);
    // The walk still stays inside the chunk for those entries.
    RecordWalk walk(chunk.data());
    TyRecordView r;
    size_t inside = 0;
    while (walk.next(r)) {
        if (r.available > 0) {
            EXPECT_LE(r.offset + r.available, kTyChunkSize);
            ++inside;
        }
    }
    EXPECT_EQ(walk.count(), 150u);
    EXPECT_EQ(inside, 101u) << "the first oversized body is cut at the end; the rest lie past it";
}

TEST_F(CheckNumRecsTest, HeaderOnlyFlagBelongsToTypesOneToFive)
{
    struct Case {
        const char *name;
        unsigned type;
        unsigned char byte0;
        int expected;
    } cases[] = {
        // Type 3 with the flag: no body, adds nothing, so a huge claimed size still passes.
        {"type 3 header-only", 3, 0x80 | 0x7F, 1},
        // Same entry without the flag: its size counts and overflows the chunk.
        {"type 3 with body", 3, 0x7F, 0},
        // On a video entry bit 7 is size bit 19: 0x80000 bytes is too big.
        {"video with bit 7", kVideoRecord, 0x80, 0},
        {"type 6 with bit 7 is not other", 6, 0x80, 0},
    };
    for (const Case &c : cases) {
        Bytes chunk(kTyChunkSize, 0);
        chunk[0] = 1;
        chunk[4] = c.byte0;
        chunk[7] = static_cast<unsigned char>(c.type);
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), c.expected) << c.name;
    }
}

TEST_F(CheckNumRecsTest, LevelThreeNotesAndDump)
{
    std::string dir = makeTempDir();
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 3;
    ctx->openOutputs((dir + "/x").c_str());
    Bytes good = ChunkBuilder().addHeaderOnly(2, 10).add(4, 0, filler(8)).add(kVideoRecord, 0, filler(4)).build();
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(good.data()), 3);
    Bytes bad(kTyChunkSize, 0);
    bad[1] = 5;
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(bad.data()), 0);
    ctx->closeOutputs();
    Bytes raw = readBytes(dir + "/x.txt");
    std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("We got a 2 and it is header only!\n"), std::string::npos);
    EXPECT_NE(text.find("We got a 4 and it has body as well!\n"), std::string::npos);
    EXPECT_NE(text.find("checkNumRecs: BAD realSize = 12 ==> (64 == 131072)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\ncheckNumRecs: Number of Records: 1280 ( 0  5  0  0)\r\n"), std::string::npos) << text;
    removeTree(dir);
}

TEST_F(CheckNumRecsTest, RejectedChunkChangesNoState)
{
    Bytes bad(kTyChunkSize, 0xFF);
    testAccess(*ctx).check().checkNumRecs(bad.data());
    EXPECT_EQ(ctx->view().chunkCount, 0);
    EXPECT_EQ(ctx->view().tivoKind, DTivo);
    EXPECT_EQ(ctx->view().standardAudioDiff, kDefaultAudioDiff);
    EXPECT_EQ(ctx->view().lastChunkHead[0], 0);
}

TEST(RecordWalkTest, CursorFollowsSizesAndHeaderOnlyEntries)
{
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, 7, filler(10, 1))
                      .addHeaderOnly(3, 500)
                      .add(kAudioRecord, 0, filler(6, 2))
                      .add(1, 0, filler(4, 3)) // type 1 without the flag has a body
                      .add(0x99, 0, filler(5, 4))
                      .build();
    RecordWalk walk(chunk.data());
    TyRecordView r;
    // Five entries put the first body at offset 84. The header-only entry reports the cursor, 94,
    // and leaves it there, so the audio body after it starts at 94 too.
    size_t base = 4 + 16 * 5;
    struct Expect {
        size_t offset;
        size_t available;
        unsigned char first;
    } expect[] = {{base, 10, 1}, {base + 10, 0, 0}, {base + 10, 6, 2}, {base + 16, 4, 3}, {base + 20, 5, 4}};
    for (const Expect &e : expect) {
        ASSERT_TRUE(walk.next(r));
        EXPECT_EQ(r.offset, e.offset) << r.index;
        EXPECT_EQ(r.available, e.available) << r.index;
        // A header-only entry has no body byte to compare; its expected first byte of 0 is only a
        // filler.
        if (e.available > 0) {
            EXPECT_EQ(r.body[0], e.first) << r.index;
        }
    }
    EXPECT_FALSE(walk.next(r));
    // The cursor ends after 10 + 6 + 4 + 5 body bytes, at 109. The 500 claimed by the header-only
    // entry is not in it.
    EXPECT_EQ(walk.cursor(), base + 25);
}

// Of the 64 bytes, 60 follow the head, and 60 / 16 leaves three whole entries. The cursor still
// starts after the full claimed table, at 20468, so no visited entry has a body at hand.
TEST(RecordWalkTest, CountLargerThanTheBufferStopsAtItsEnd)
{
    // A 64-byte copy of a head claiming 1279 entries: only the three that fit are visited.
    Bytes part(4 + 16 * 3 + 12, 0);
    part[0] = 0xFF;
    part[1] = 4;
    RecordWalk walk(part.data(), part.size());
    TyRecordView r;
    int visited = 0;
    while (walk.next(r)) {
        EXPECT_EQ(r.available, 0u);
        ++visited;
    }
    EXPECT_EQ(visited, 3);
}

// The 0x77 fill cannot form part of a start code, so the one planted at `at` is the only possible
// match. Offset 4 is the last that is searched.
TEST(FindAudioPesStartTest, OnlyTheFirstFiveOffsets)
{
    for (unsigned char id : {0xC0, 0xBD}) {
        for (int at = 0; at <= 6; ++at) {
            Bytes data(20, 0x77);
            data[at] = 0;
            data[at + 1] = 0;
            data[at + 2] = 1;
            data[at + 3] = id;
            EXPECT_EQ(findAudioPesStart(data.data(), data.size()), at < 5 ? at : -1) << at;
        }
    }
    Bytes other = {0, 0, 1, 0xE0, 0, 0, 0, 0};
    EXPECT_EQ(findAudioPesStart(other.data(), other.size()), -1);
}

TEST(FindAudioPesStartTest, ShortBuffersAreNotOverread)
{
    // Exact-size heap copies: a read past the end trips the sanitizer build.
    Bytes code = {0, 0, 1, 0xC0};
    // With three bytes the prefix 00 00 01 is complete but the stream id is missing, so the result
    // is -1. Only the fourth byte makes offset 0 eligible.
    for (size_t length = 0; length <= 4; ++length) {
        std::unique_ptr<unsigned char[]> data(new unsigned char[length + 1]);
        std::copy(code.begin(), code.begin() + length, data.get());
        EXPECT_EQ(findAudioPesStart(data.get(), length), length == 4 ? 0 : -1) << length;
    }
}

class FindAudioFrameTest : public ::testing::Test {
protected:
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);

    bool find(const Bytes &data, size_t *pes, size_t *sync)
    {
        // An exact-size copy so that any over-read is caught under the sanitizers.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[data.size()]);
        std::copy(data.begin(), data.end(), copy.get());
        return testAccess(*ctx).kind().findAudioFrame(copy.get(), data.size(), pes, sync);
    }
};

TEST_F(FindAudioFrameTest, LayerTwoHeaderLengthMustMatch)
{
    // The start code is at 3 and its header takes 11 bytes, which puts the sync at 14.
    Bytes dtivo = concat(filler(3, 9), concat(mpeg1AudioHeader(1000), layer2Frame(40)));
    // The 14-byte PES header and two 0xFF bytes make up the 16 from start code to sync, so a start
    // code at 2 gives a sync at 18.
    Bytes standalone = concat(filler(2, 9), concat(pesHeader(0xC0, 1000), concat(filler(2, 0xFF), layer2Frame(40))));
    struct Case {
        const char *name;
        int headerLength;
        const Bytes &data;
        bool found;
        size_t pes;
    } cases[] = {
        {"DTivo layout with 11", 11, dtivo, true, 3},
        {"DTivo layout with 16", 16, dtivo, false, 0},
        {"Standalone layout with 16", 16, standalone, true, 2},
        {"Standalone layout with 11", 11, standalone, false, 0},
    };
    for (const Case &c : cases) {
        // The layout decides which header length is accepted: each sample is tried under both, and
        // must be found only under its own.
        testAccess(*ctx).useKind(c.headerLength == kDTivoPesHeaderLength ? DTivoLayout : StandaloneLayout, MpegLayerII);
        size_t pes = 99, sync = 99;
        EXPECT_EQ(find(c.data, &pes, &sync), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(pes, c.pes) << c.name;
            EXPECT_EQ(sync, c.pes + c.headerLength) << c.name;
        }
    }
}

TEST_F(FindAudioFrameTest, SyncVariantsAndEdges)
{
    testAccess(*ctx).useKind(DTivoLayout, MpegLayerII);
    // This header is 11 bytes long, so whatever is appended begins exactly where the DTivo layout
    // expects the sync.
    Bytes head = mpeg1AudioHeader(5);
    struct Case {
        const char *name;
        Bytes data;
        bool found;
    } cases[] = {
        {"FF FC as the last two bytes", concat(head, {0xFF, 0xFC}), true},
        {"FF without its second byte", concat(head, {0xFF}), false},
        {"FF FD", concat(head, {0xFF, 0xFD, 0}), true},
        {"FF FB is not Layer II", concat(head, {0xFF, 0xFB, 0}), false},
        {"BD start code is not Layer II", concat(pesHeader(0xBD, 5), {0xFF, 0xFD, 0}), false},
        {"empty", {}, false},
    };
    for (const Case &c : cases) {
        size_t pes, sync;
        EXPECT_EQ(find(c.data, &pes, &sync), c.found) << c.name;
    }
}

TEST_F(FindAudioFrameTest, DolbyDigitalIgnoresTheLayerTwoLength)
{
    testAccess(*ctx).useKind(Series2EmbeddedLayout, DolbyDigital); // Layer II length 16
    // One filler byte and a 14-byte header put the AC-3 sync at 15. The layout's 16 would have
    // pointed to 17.
    Bytes frame = concat(filler(1, 7), concat(pesHeader(0xBD, 77), ac3Frame(3)));
    size_t pes = 0, sync = 0;
    EXPECT_TRUE(find(frame, &pes, &sync));
    EXPECT_EQ(pes, 1u);
    EXPECT_EQ(sync, 15u);
    // 0B 77 as the last two bytes is not enough: p must be below length - 16.
    Bytes tight = concat(pesHeader(0xBD, 77), {0x0B, 0x77});
    EXPECT_FALSE(find(tight, &pes, &sync));
    // Here the sync is in its right place, but a C0 start code does not introduce Dolby Digital,
    // so nothing is found.
    Bytes c0 = concat(pesHeader(0xC0, 77), ac3Frame(3));
    EXPECT_FALSE(find(c0, &pes, &sync));
}

TEST(AudioSelectorsTest, ReaderFollowsKindAndAudio)
{
    RecordingSink sink;
    auto ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
    Bytes mpeg1 = mpeg1AudioHeader(0x123456789ull);
    Bytes mpeg2 = pesHeader(0xC0, 0x0ABCDEF0ull);
    testAccess(*ctx).useKind(DTivoLayout, MpegLayerII);
    EXPECT_EQ(testAccess(*ctx).kind().audioPts(mpeg1.data(), demuxOptions.verboseLevel), 0x23456789u);
    EXPECT_EQ(testAccess(*ctx).kind().audioPtsReach, 11u);
    testAccess(*ctx).useKind(StandaloneLayout, MpegLayerII);
    EXPECT_EQ(testAccess(*ctx).kind().audioPts(mpeg2.data(), demuxOptions.verboseLevel), 0x0ABCDEF0u);
    EXPECT_EQ(testAccess(*ctx).kind().audioPtsReach, 14u);
    testAccess(*ctx).useKind(DTivoLayout, DolbyDigital);
    Bytes bd = pesHeader(0xBD, 4242);
    EXPECT_EQ(testAccess(*ctx).kind().audioPts(bd.data(), demuxOptions.verboseLevel), 4242u);

    Bytes l2 = layer2Frame(8);
    Bytes ac3 = ac3Frame(8);
    testAccess(*ctx).useKind(DTivoLayout, MpegLayerII);
    EXPECT_EQ(testAccess(*ctx).kind().frameLength(l2.data(), demuxOptions.verboseLevel), 576u);
    testAccess(*ctx).useKind(DTivoLayout, DolbyDigital);
    EXPECT_EQ(testAccess(*ctx).kind().frameLength(ac3.data(), demuxOptions.verboseLevel), 1536u);
}

} // namespace
