// A context past its start-up analysis, writing into a fresh directory, for the tests of
// ParseChunk and the continuity test; and the records a recorder packs into chunks.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"

// A 96-byte Layer II frame (32 kbit/s, 48 kHz): 24 ms, 2160 ticks.
constexpr size_t kFrame = 96;
constexpr unsigned char kFrameRate = 0x14;
constexpr uint32_t kFrameTicks = 2160;
// A 128-byte AC-3 frame (fscod 0, frmsizecod 0): 32 ms, 2880 ticks.
constexpr size_t kAc3Frame = 128;
constexpr uint32_t kAc3FrameTicks = 2880;

inline Bytes frameBody(unsigned char fill, size_t length = kFrame)
{
    Bytes frame = layer2Frame(length, kFrameRate);
    for (size_t i = 4; i < frame.size(); ++i)
        frame[i] = fill;
    return frame;
}

// DTivo Layer II: an MPEG-1 packet header and its frame in one record.
inline Bytes dtivoPacket(uint32_t pts, const Bytes &frame)
{
    return concat(mpeg1AudioHeader(pts), frame);
}

// Standalone: the 16-byte PES header record that goes before each frame record.
inline Bytes standalonePesRecord(uint32_t pts)
{
    Bytes header = pesHeader(0xC0, pts);
    header.resize(kPesRecordSize, 0xFF);
    return header;
}

// DTivo Dolby Digital: a 14-byte private-stream PES header and its AC-3 frame.
inline Bytes dolbyPacket(uint32_t pts, unsigned char fill = 0x3C)
{
    Bytes frame = ac3Frame(kAc3Frame, 0x00);
    for (size_t i = 5; i < frame.size(); ++i)
        frame[i] = fill;
    return concat(pesHeader(0xBD, pts), frame);
}

inline Bytes videoPesRecord(uint32_t pts)
{
    Bytes header = pesHeader(0xE0, pts);
    header.resize(kPesRecordSize, 0xFF);
    return header;
}

// The header decoders print every field to standard output at verbose level 3; tests
// that run whole chunks at that level send it nowhere while they parse.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
#ifdef _WIN32
        int null = open("NUL", O_WRONLY);
#else
        int null = open("/dev/null", O_WRONLY);
#endif
        if (null >= 0) {
            dup2(null, fileno(stdout));
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stdout));
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsReset::reset();
        demuxOptions.makeTxtFiles = true;
        sink = RecordingSink();
        dir = makeTempDir();
        ctx.reset(new DemuxContext(&sink, demuxOptions));
        ctx->openOutputs((dir + "/out").c_str());
        // What the start-up analysis finds in a DTivo stream of kFrame-byte frames.
        testAccess(*ctx).analysisDone() = true;
        testAccess(*ctx).standardAudioSize() = static_cast<uint32_t>(mpeg1AudioHeader(0).size() + kFrame);
        testAccess(*ctx).standardFrameLength() = kFrame;
        testAccess(*ctx).standardAudioDiff() = kFrameTicks;
        testAccess(*ctx).firstVidPTS() = 90000;
    }
    void TearDown() override
    {
        ctx.reset();
        removeTree(dir);
    }
    // A fresh context and directory, for tables of cases.
    void restart()
    {
        TearDown();
        SetUp();
    }

    void makeStandalone()
    {
        testAccess(*ctx).useKind(StandaloneLayout, MpegLayerII);
        testAccess(*ctx).standardAudioSize() = static_cast<uint32_t>(kFrame + kPesRecordSize);
    }
    void makeDolby()
    {
        testAccess(*ctx).useKind(DTivoLayout, DolbyDigital);
        testAccess(*ctx).standardAudioSize() = static_cast<uint32_t>(kAc3PesHeaderLength + kAc3Frame);
        testAccess(*ctx).standardFrameLength() = kAc3Frame;
        testAccess(*ctx).standardAudioDiff() = kAc3FrameTicks;
    }

    void parse(const Bytes &chunk) { testAccess(*ctx).ParseChunk(chunk.data()); }

    // Closes the outputs and reads them back.
    void finish()
    {
        ctx->closeOutputs();
        video = readBytes(dir + "/out.m2v");
        audio = readBytes(dir + "/out.m2a");
        Bytes txt = readBytes(dir + "/out.txt");
        text.assign(txt.begin(), txt.end());
    }

    OptionsReset options;
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx;
    std::string dir;
    Bytes video;
    Bytes audio;
    std::string text; // the .txt log: every message of every open gate
};
