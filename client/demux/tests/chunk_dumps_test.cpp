// The record-table and chunk dumps: what they list, how they number, and that they stay
// inside the chunk near its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class DumpTest : public ::testing::Test {
protected:
    OptionsReset options;
    RecordingSink sink; // level 0: every dump line reaches the sink
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);

    // An exact 131072-byte heap copy, so that a read past the chunk trips the sanitizers.
    std::unique_ptr<unsigned char[]> exact(const Bytes &chunk)
    {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[kTyChunkSize]);
        std::copy(chunk.begin(), chunk.begin() + kTyChunkSize, copy.get());
        return copy;
    }
    std::string dumpChunk(const Bytes &chunk)
    {
        sink.log.clear();
        auto copy = exact(chunk);
        CaptureStdout();
        testAccess(*ctx).dumps().dumpChunk("ParseChunk", copy.get());
        stdoutText = GetCapturedStdout();
        return sink.log;
    }
    std::string stdoutText;
};

TEST_F(DumpTest, RecordTableListsAtMostHundredEntries)
{
    ChunkBuilder b;
    for (int i = 0; i < 150; ++i)
        b.add(i % 3 == 0 ? kVideoRecord : i % 3 == 1 ? kAudioRecord : 0x42, i % 16, filler(i + 1));
    Bytes chunk = b.head(0xAB, 0x0C).build();
    testAccess(*ctx).dumps().dumpRecordTable("Old Chunk", chunk.data());
    const std::string &out = sink.log;
    EXPECT_EQ(out.find("\r\nOld Chunk: Number of Records: 150 (96  0 ab  c)\r\n"), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("Old Chunk: #   0 vid (       1):  0  0 10 e0  0  0  0  0  0  0  0  0  0  0  0  0\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Old Chunk: #   1 aud (       2):  0  0 21 c0  0  0  0  0  0  0  0  0  0  0  0  0\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Old Chunk: #   2  66 (       3):  0  0 32 42  0  0  0  0  0  0  0  0  0  0  0  0\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Old Chunk: #  99 "), std::string::npos);
    EXPECT_EQ(out.find("Old Chunk: # 100 "), std::string::npos);
    EXPECT_EQ(countOf(out, "\r\n"), 1 + 1 + 100);

    sink.log.clear();
    Bytes empty(kTyChunkSize, 0);
    testAccess(*ctx).dumps().dumpRecordTable("checkNumRecs", empty.data());
    EXPECT_EQ(sink.log, "\r\ncheckNumRecs: Number of Records:   0 ( 0  0  0  0)\r\n");
}

TEST_F(DumpTest, ChunkDumpListsRecordsAndPayloads)
{
    Bytes pes = pesHeader(0xE0, 900000);
    Bytes audio = concat(mpeg1AudioHeader(891000), layer2Frame(20));
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, kVideoPesSubtype, concat(pes, {0xEE, 0xEE}))
                      .add(kAudioRecord, 0, audio)
                      .add(0x42, 0, filler(4, 0x99))
                      .build();
    std::string out = dumpChunk(chunk);
    EXPECT_EQ(out.find("\r\nParseChunk: Number of Records:   3 ( 3  0  0  0)\r\n"), 0u);
    EXPECT_EQ(countOf(out, "                 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15\r\n"), 3);
    EXPECT_EQ(countOf(out, "                ===============================================\r\n"), 3);
    EXPECT_NE(out.find("#     1 (      16):  0  1  6 e0  0  0  0  0  0  0  0  0  0  0  0  0\r\n"
                       "  Data Start:    0  0  1 e0  0  0 80 80  5 21  0 37 77 41 ee ee \r\n"
                       "  Next Start:    0  0  1 c0  2 45 21  0 37 30 f1 ff fd a4  0 5a\r\n"
                       "Video Embedded PES Header: (900000) 00:00:10.000\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#2 Audio Embedded PES Header: (891000) 00:00:09.900\r\n"), std::string::npos) << out;
    // Other records are numbered by their type and show no payload.
    EXPECT_NE(out.find("#    66 (       4):  0  0 40 42"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "Data Start:"), 2);
    EXPECT_NE(out.find("\r\n*****DONE with HEADERS!!!!!\r\n"), std::string::npos);
}

TEST_F(DumpTest, NumberingContinuesAcrossChunks)
{
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, 0, filler(4))
                      .add(kAudioRecord, 0, filler(4))
                      .add(kVideoRecord, 0, filler(4))
                      .build();
    dumpChunk(chunk);
    std::string second = dumpChunk(chunk);
    EXPECT_NE(second.find("#     3 (       4):  0  0 40 e0"), std::string::npos) << second;
    EXPECT_NE(second.find("#     4 (       4):  0  0 40 e0"), std::string::npos) << second;
    EXPECT_NE(second.find("#     2 (       4):  0  0 40 c0"), std::string::npos) << second;
    EXPECT_EQ(ctx->view().dumpVideoCount, 4u);
    EXPECT_EQ(ctx->view().dumpAudioCount, 2u);
}

TEST_F(DumpTest, HeaderOnlyRecordsKeepThePayloadPosition)
{
    Bytes chunk = ChunkBuilder().addHeaderOnly(3, 0x100).add(kVideoRecord, 0, {0xA1, 0xA2, 0xA3}).build();
    std::string out = dumpChunk(chunk);
    EXPECT_NE(out.find("#     3 (  524544): 80 10  0  3"), std::string::npos) << out;
    EXPECT_NE(out.find("  Data Start:   a1 a2 a3 \r\n"), std::string::npos) << out;
}

TEST_F(DumpTest, StartCodesFoundAndDecoded)
{
    Bytes body = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0x00, 0x00,
                  0x01, 0xB8, 0x84, 0x28, 0x62, 0x40, 0x00, 0x00, 0x01, 0x00};
    Bytes chunk = ChunkBuilder().add(kVideoRecord, kSeqStartSubtype, body).build();
    std::string out = dumpChunk(chunk);
    EXPECT_NE(out.find("* 0  0  1 B3*\r\n# 0 (      20):  0  1 47 e0"), std::string::npos) << out;
    EXPECT_NE(out.find("* 0  0  1 B8*\r\n*****DONE"), std::string::npos) << out;
    EXPECT_NE(stdoutText.find("\tHorz size = 0x160 (352)\n"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("Pictures = 0x4 (4)\n"), std::string::npos) << stdoutText;
}

TEST_F(DumpTest, StaysInsideTheChunkAtItsEnd)
{
    // Bodies filling the chunk to 5 bytes short of its end, then records at and past it:
    // a body cut at the end, a start code in the last four bytes, and an entry whose
    // body lies wholly beyond the chunk.
    size_t table = 4 + 16 * 4;
    size_t firstSize = kTyChunkSize - table - 5;
    Bytes tail = {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xC0};
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, 0, filler(firstSize, 0x22))
                      .add(kAudioRecord, 0, tail, 0x40) // claims 64 bytes, 5 exist
                      .add(kVideoRecord, kVideoPesSubtype, {}, 16)
                      .add(kVideoRecord, 0, {}, 0xFFFFF)
                      .build();
    // The last five bytes of the chunk: a start code cut after its fourth byte.
    std::string out = dumpChunk(chunk);
    EXPECT_NE(out.find("  Next Start:    0  0  1 b3  0\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Data Start:    0  0  1 b3  0 \r\n  Next Start:   \r\n"), std::string::npos) << out;
    // The sequence start code is listed, its decoder is not run on bytes that are not there.
    EXPECT_NE(out.find("* 0  0  1 B3*\r\n"), std::string::npos) << out;
    EXPECT_EQ(stdoutText.find("Horz size"), std::string::npos);
    EXPECT_EQ(out.find("Video Embedded PES Header"), std::string::npos);
    EXPECT_EQ(countOf(out, "Data Start:"), 4);
}

} // namespace
