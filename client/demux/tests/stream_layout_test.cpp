// The layouts of the later and earlier recorders: the older chunk head in the chunk
// validation, the Series 2 video PES headers that lead video records, the recognition of
// the layout in the start-up analysis, and the two pad bytes after an AC-3 frame.
#include <gtest/gtest.h>

#include "stream_fixture.h"

namespace {

// A 16-byte MPEG-2 video PES header (header data length 7: PTS and two stuffing bytes).
Bytes videoPes16(uint32_t pts)
{
    Bytes h = pesHeader(0xE0, pts);
    h[8] = 7;
    h.push_back(0xFF);
    h.push_back(0xFF);
    return h;
}

// ---------------------------------------------------------------------------------------
// The older chunk head: byte 0 the count, byte 1 the sequence-header record's index.

class OlderHeadTest : public ::testing::Test {
protected:
    OptionsReset options;
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
};

// Forty records, the sequence-header record at index `seqAt` (or none).
Bytes fortyRecords(int seqAt)
{
    ChunkBuilder b;
    for (int i = 0; i < 40; ++i)
        b.add(kVideoRecord, i == seqAt ? kSeqStartSubtype : 0x8, filler(100, 0x55));
    return b.build();
}

TEST_F(OlderHeadTest, CountAndIndexAreReadWhereTheUsualHeadFails)
{
    struct Case {
        const char *name;
        int seqAt;                  // record of subtype 7, -1 for none
        unsigned char byte1, byte3; // head bytes 1 and 3
        int expected;               // 0 = rejected
    } cases[] = {
        {"index 0xFF and no sequence header", -1, 0xFF, 0x00, 40},
        {"index names the sequence-header record", 7, 7, 0x00, 40},
        {"index 2, which the usual count would take for 552 records", 2, 2, 0x00, 40},
        {"index 0: both readings agree", 0, 0, 0x00, 40},
        {"index names a record that is no sequence header", 7, 5, 0x00, 0},
        {"index beyond the table", 7, 41, 0x00, 0},
        {"byte 3's top bit set: the usual head, whose count byte 1 breaks", 7, 7, 0x80, 0},
    };
    for (const Case &c : cases) {
        Bytes chunk = fortyRecords(c.seqAt);
        chunk[1] = c.byte1;
        chunk[3] = c.byte3;
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(chunkRecordCount(chunk.data()), 40u) << c.name;
            RecordWalk walk(chunk.data());
            TyRecordView r;
            size_t bodies = 0;
            while (walk.next(r))
                bodies += r.available;
            EXPECT_EQ(walk.count(), 40u) << c.name;
            EXPECT_EQ(bodies, 4000u) << c.name;
        }
    }
}

// A chunk of many small records (a low-quality recording) whose sequence-header record
// is one of the first five: byte 1 as a count byte would take body bytes for the table
// past the real one, and the first hundred sizes alone still fit the chunk. The whole
// table does not fit that way, while the older reading fits it record by record.
TEST_F(OlderHeadTest, ManyRecordsWithAnEarlySequenceHeaderKeepTheOlderCount)
{
    for (int seqAt : {1, 2, 4}) {
        ChunkBuilder b;
        for (int i = 0; i < 140; ++i)
            b.add(i % 2 && i != seqAt ? kAudioRecord : kVideoRecord, i == seqAt ? kSeqStartSubtype : 0x2,
                  filler(300, 0x55));
        Bytes chunk = b.build();
        chunk[1] = static_cast<unsigned char>(seqAt);
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), 140) << seqAt;
        EXPECT_EQ(chunkRecordCount(chunk.data()), 140u) << seqAt;
    }
    // The usual head with byte 3's top bit clear: a table that fits in full keeps the
    // usual count, even when record 1 is a sequence-header record.
    ChunkBuilder b;
    for (int i = 0; i < 300; ++i)
        b.add(kVideoRecord, i == 1 ? kSeqStartSubtype : 0x8, filler(100, 0x55));
    Bytes usual = b.build();
    ASSERT_EQ(usual[1], 1);
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(usual.data()), 300);
    EXPECT_EQ(chunkRecordCount(usual.data()), 300u);
}

TEST_F(OlderHeadTest, ChunksThatHoldNothingAreNoDataChunks)
{
    // An unused chunk, the part header that opens each part of a recording, and a table
    // whose older reading holds no body byte (as a zero-filled chunk with FF FF would).
    Bytes unused(kTyChunkSize, 0);
    Bytes part(kTyChunkSize, 0);
    const unsigned char id[12] = {0xF5, 0x46, 0x7A, 0xBD, 0, 0, 0, 2, 0, 2, 0, 0};
    std::copy(id, id + 12, part.begin());
    Bytes empty(kTyChunkSize, 0);
    empty[0] = 0xFF;
    empty[1] = 0xFF;
    for (const Bytes *chunk : {&unused, &part, &empty})
        EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk->data()), 0);

    // Sizes past the chunk end are as wrong in the older head as in the usual one.
    Bytes big = ChunkBuilder().add(kVideoRecord, 0x8, {}, kTyChunkSize).build();
    big[1] = 0xFF;
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(big.data()), 0);
}

TEST_F(OlderHeadTest, CountLineShowsTheOlderCount)
{
    std::string dir = makeTempDir();
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 1;
    ctx->openOutputs((dir + "/x").c_str());
    Bytes chunk = fortyRecords(-1);
    chunk[1] = 0xFF;
    EXPECT_EQ(testAccess(*ctx).check().checkNumRecs(chunk.data()), 40);
    ctx->closeOutputs();
    Bytes raw = readBytes(dir + "/x.txt");
    std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("\r\ncheckNumRecs: Number of Records:  40 (28 ff  0  0)\r\n"), std::string::npos) << text;
    removeTree(dir);
}

// ---------------------------------------------------------------------------------------
// Series 2 video: PES headers lead the video records and are taken out of the video.

class Series2Test : public StreamTest {
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        testAccess(*ctx).useKind(Series2EmbeddedLayout, MpegLayerII);
    }
};

TEST_F(Series2Test, LeadingPesHeadersAreTakenOutOfTheVideo)
{
    Bytes seq = seqStartBody(0, 64);
    Bytes picture = filler(300, 0x21);
    Bytes before = {0x00, 0x00, 0x00}; // bytes ahead of the header stay video
    Bytes gop = concat(videoPes16(1000), filler(40, 0x42));
    Bytes cut = concat(Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x40}, filler(20, 0x43));
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, 0x8, concat(videoPes16(500), filler(50, 0x11))) // before any sequence
                      .add(kVideoRecord, kSeqStartSubtype, concat(videoPes16(90000), seq))
                      .add(kVideoRecord, 0xC, gop) // a GOP record carries no header: all of it is video
                      .add(kVideoRecord, 0x8, picture)
                      .add(kVideoRecord, 0xA, concat(before, concat(videoPes16(93003), picture)))
                      .add(kVideoRecord, 0xB, cut) // header longer than the record: no header
                      .add(kVideoRecord, kVideoPesSubtype, videoPes16(96006)) // no header record here: video
                      .build();
    parse(chunk);
    finish();
    Bytes expected = concat(seq, gop);
    expected = concat(expected, picture);
    expected = concat(expected, before);
    expected = concat(expected, picture);
    expected = concat(expected, cut);
    expected = concat(expected, videoPes16(96006));
    EXPECT_TRUE(video == expected) << video.size() << " against " << expected.size();
    EXPECT_EQ(text.find("Could not find the B3 header"), std::string::npos) << text;
}

// A sequence-header record without its start code gives no video; the next one, whose
// leading PES header is what ends the hold of the first, starts it.
TEST_F(Series2Test, VideoWaitsForASequenceHeaderThatHoldsItsStartCode)
{
    Bytes bad = filler(30, 0x31);
    Bytes seq = seqStartBody(0, 64);
    Bytes picture = filler(100, 0x21), next = filler(50, 0x22), later = filler(40, 0x23);
    parse(ChunkBuilder()
              .add(kVideoRecord, kSeqStartSubtype, concat(videoPes16(90000), bad))
              .add(kVideoRecord, 0x8, picture)
              .add(kVideoRecord, kSeqStartSubtype, concat(videoPes16(93003), seq))
              .add(kVideoRecord, 0x8, next)
              .add(kVideoRecord, 0xA, concat(videoPes16(96006), later))
              .build());
    finish();
    Bytes expected = concat(concat(seq, next), later);
    EXPECT_TRUE(video == expected) << video.size() << " against " << expected.size();
    EXPECT_NE(text.find("Could not find the B3 header"), std::string::npos) << text;
}

TEST_F(Series2Test, LeadingPesHeadersGiveTheVideoTimestamps)
{
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, kSeqStartSubtype, concat(videoPes16(93003), seqStartBody(0, 64)))
                      .add(kVideoRecord, 0xB, concat(Bytes{0, 0}, concat(videoPes16(90000), filler(80))))
                      .add(kVideoRecord, 0xA, concat(videoPes16(99009), filler(80)))
                      .add(kVideoRecord, 0x8, filler(80))
                      .build();
    PtsSurvey survey = testAccess(*ctx).checkPts(chunk.data());
    EXPECT_EQ(survey.sVid, 90000u);
    EXPECT_EQ(survey.eVid, 99009u);

    // The first video PTS is the sequence-header record's own.
    testAccess(*ctx).analysisSeqFound() = false;
    EXPECT_EQ(testAccess(*ctx).findFirstVideoPts(chunk.data()), 93003u);
}

// ---------------------------------------------------------------------------------------
// The layout as the start-up analysis recognises it.

class RecognitionTest : public ::testing::Test {
protected:
    OptionsReset options;
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
};

// Ten chunks of one picture group each: a sequence-header record led by its PES header,
// a picture, and Layer II audio with a 16-byte MPEG-2 PES header apart or with the frame.
Bytes series2Chunk(int i, bool apart, bool headerRecord)
{
    uint32_t pts = 900000 + 8 * 2160u * static_cast<uint32_t>(i);
    ChunkBuilder b;
    b.head(static_cast<unsigned char>(i), 0x80);
    b.add(kVideoRecord, kSeqStartSubtype, concat(videoPes16(pts), seqStartBody(0, 200)));
    if (headerRecord)
        b.add(kVideoRecord, kVideoPesSubtype, videoPes16(pts));
    b.add(kVideoRecord, 0x8, filler(1000, 0x33));
    for (int k = 0; k < 8; ++k) {
        Bytes header = pesHeader(0xC0, pts + 2160u * static_cast<uint32_t>(k));
        header[8] = 7;
        header.push_back(0xFF);
        header.push_back(0xFF);
        if (apart) {
            b.add(kAudioRecord, kAudioPesSubtype, header);
            b.add(kAudioRecord, 0x2, layer2Frame(kLayer2FrameLength));
        } else {
            b.add(kAudioRecord, kAudioPesSubtype, concat(header, layer2Frame(kLayer2FrameLength)));
        }
    }
    return b.build();
}

TEST_F(RecognitionTest, LayoutFromWhatTheChunksHold)
{
    struct Case {
        const char *name;
        bool apart, headerRecord;
        StreamLayout layout;
        TivoKind kind;
        int headerLength;
        const char *line; // nullptr: no layout line
    } cases[] = {
        {"audio PES header apart", true, false, Series2StandaloneLayout, Standalone, 16,
         "Detected Tivo Type: Standalone\r\nDetected Stream Layout: Series 2, audio PES header in a record of its "
         "own\r\nDetected Audio Stream Type: MPEG Layer II\r\n"},
        {"audio PES header with the frame", false, false, Series2EmbeddedLayout, DTivo, 16,
         "Detected Tivo Type: DTivo\r\nDetected Stream Layout: Series 2, audio PES header in front of the "
         "frame\r\nDetected Audio Stream Type: MPEG Layer II\r\n"},
        // Any video PES header record makes it a stream of the first two layouts.
        {"with header records", true, true, StandaloneLayout, Standalone, 16, nullptr},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        for (int i = 0; i < kAnalysisChunks; ++i) {
            Bytes chunk = series2Chunk(i, c.apart, c.headerRecord);
            ctx->feedChunk(chunk.data(), chunk.size());
        }
        ASSERT_TRUE(ctx->view().analysisDone) << c.name;
        EXPECT_EQ(ctx->view().layout, c.layout) << c.name;
        EXPECT_EQ(ctx->view().tivoKind, c.kind) << c.name;
        EXPECT_EQ(ctx->view().audioPesHeaderLength, c.headerLength) << c.name;
        EXPECT_EQ(ctx->view().firstVidPTS, 900000u) << c.name;
        EXPECT_EQ(ctx->view().standardAudioDiff, 2160u) << c.name;
        EXPECT_EQ(ctx->view().standardFrameLength, kLayer2FrameLength) << c.name;
        if (c.line != nullptr)
            EXPECT_NE(sink.log.find(c.line), std::string::npos) << c.name << "\n" << sink.log;
        else
            EXPECT_EQ(sink.log.find("Detected Stream Layout"), std::string::npos) << c.name;
        EXPECT_EQ(sink.log.find("Error."), std::string::npos) << c.name << "\n" << sink.log;
    }
}

TEST_F(RecognitionTest, OlderHeadIsReported)
{
    for (int i = 0; i < kAnalysisChunks; ++i) {
        RecorderChunk recipe;
        Bytes chunk = recorderChunk(recipe);
        chunk[1] = 0; // the sequence-header record is record 0
        chunk[2] = static_cast<unsigned char>(i);
        if (i % 2 == 1) {
            // Without a sequence header, byte 1 says none.
            chunk[1] = 0xFF;
            chunk[4 + 2] = static_cast<unsigned char>((chunk[4 + 2] & 0xF0) | 0x8);
        }
        ctx->feedChunk(chunk.data(), chunk.size());
    }
    ASSERT_TRUE(ctx->view().analysisDone);
    EXPECT_NE(sink.log.find("Detected Tivo Type: DTivo\r\nDetected Chunk Head: older, one-byte record count\r\n"),
              std::string::npos)
        << sink.log;
}

// ---------------------------------------------------------------------------------------
// AC-3 frames followed by two pad bytes in their record.

class Ac3PadTest : public StreamTest {};

TEST_F(Ac3PadTest, OnlyTwoBytesPastTheFrameArePadding)
{
    struct Case {
        const char *name;
        size_t extra;   // bytes after each frame in its record
        size_t written; // of them, per frame
    } cases[] = {
        {"two pad bytes are dropped", 2, 0},
        {"one byte more is kept", 1, 1},
        {"three bytes more are kept", 3, 3},
    };
    for (const Case &c : cases) {
        restart();
        makeDolby();
        testAccess(*ctx).standardAudioSize() = static_cast<uint32_t>(kAc3PesHeaderLength + kAc3Frame + c.extra);
        demuxOptions.verboseLevel = 1;
        ChunkBuilder b;
        Bytes expected;
        for (int k = 0; k < 4; ++k) {
            Bytes frame =
                dolbyPacket(90000 + kAc3FrameTicks * static_cast<uint32_t>(k), static_cast<unsigned char>(0x30 + k));
            Bytes tail(c.extra, 0x00);
            b.add(kAudioRecord, 0x9, concat(frame, tail));
            expected = concat(expected, Bytes(frame.begin() + kAc3PesHeaderLength, frame.end()));
            expected = concat(expected, Bytes(c.written, 0x00));
        }
        parse(b.build());
        finish();
        EXPECT_TRUE(audio == expected) << c.name << ": " << audio.size() << " against " << expected.size();
        EXPECT_EQ(text.find("Woah.... This is a DTivo audio error packet.") != std::string::npos, c.written != 0)
            << c.name;
    }
}

} // namespace
