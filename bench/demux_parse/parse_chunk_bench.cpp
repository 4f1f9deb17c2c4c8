// Throughput of ParseChunk on chunks packed as a DTivo recorder packs them, next to the
// plain cost of writing the same bytes through an output file; and the time the
// timestamp survey takes on a chunk built to make it search again and again.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demux_context.h"
#include "demux_test_access.h"
#include "log_sink.h"
#include "output_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

class NullSink : public LogSink {
public:
    void logText(const char *) override {}
    void statusText(const char *) override {}
};

void putPts(unsigned char *p, uint32_t pts, unsigned char prefix)
{
    p[0] = static_cast<unsigned char>(prefix | ((pts >> 29) & 0x0E) | 1);
    p[1] = static_cast<unsigned char>(pts >> 22);
    p[2] = static_cast<unsigned char>(((pts >> 14) & 0xFE) | 1);
    p[3] = static_cast<unsigned char>(pts >> 7);
    p[4] = static_cast<unsigned char>(((pts << 1) & 0xFE) | 1);
}

class Packer {
public:
    explicit Packer(size_t records) : chunk_(kTyChunkSize, 0), records_(records)
    {
        chunk_[0] = static_cast<unsigned char>(records);
        chunk_[1] = static_cast<unsigned char>(records >> 8);
        body_ = kChunkHeadSize + kRecordEntrySize * records;
    }
    bool fits(size_t size) const { return index_ < records_ && body_ + size <= kTyChunkSize; }
    unsigned char *add(unsigned type, unsigned subtype, size_t size)
    {
        unsigned char *e = &chunk_[kChunkHeadSize + kRecordEntrySize * index_++];
        e[0] = static_cast<unsigned char>(size >> 12);
        e[1] = static_cast<unsigned char>(size >> 4);
        e[2] = static_cast<unsigned char>(((size & 0xF) << 4) | subtype);
        e[3] = static_cast<unsigned char>(type);
        unsigned char *body = &chunk_[body_];
        body_ += size;
        return body;
    }
    Bytes finish()
    {
        // Unused table entries become empty records of an unknown type.
        while (index_ < records_)
            add(0x77, 0, 0);
        return chunk_;
    }

private:
    Bytes chunk_;
    size_t records_;
    size_t index_ = 0;
    size_t body_;
};

// A 576-byte Layer II frame (192 kbit/s, 48 kHz) behind its 11-byte packet header.
constexpr size_t kFrame = 576;
constexpr size_t kPacket = 11 + kFrame;
constexpr uint32_t kFrameTicks = 2160;

std::vector<Bytes> recordedChunks(int count)
{
    std::vector<Bytes> chunks;
    uint32_t videoPts = 900000;
    uint32_t audioPts = 900000;
    for (int n = 0; n < count; ++n) {
        Packer packer(60);
        for (;;) {
            if (!packer.fits(16 + 6000 + 4 * kPacket))
                break;
            unsigned char *pes = packer.add(kVideoRecord, kVideoPesSubtype, 16);
            const unsigned char head[9] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5};
            std::memcpy(pes, head, 9);
            putPts(pes + 9, videoPts, 0x20);
            videoPts += 3003;
            std::memset(packer.add(kVideoRecord, 8, 6000), n & 0xFF, 6000);
            for (int a = 0; a < 4; ++a) {
                unsigned char *p = packer.add(kAudioRecord, 0, kPacket);
                const unsigned char audioHead[6] = {0, 0, 1, 0xC0, 0x02, 0x4D};
                std::memcpy(p, audioHead, 6);
                putPts(p + 6, audioPts, 0x20);
                audioPts += kFrameTicks;
                const unsigned char frameHead[4] = {0xFF, 0xFD, 0xA4, 0x00};
                std::memcpy(p + 11, frameHead, 4);
                std::memset(p + 15, 0x5A, kFrame - 4);
            }
        }
        Bytes chunk = packer.finish();
        chunk[2] = static_cast<unsigned char>(n);
        chunk[3] = static_cast<unsigned char>(n >> 8);
        chunks.push_back(chunk);
    }
    return chunks;
}

// One audio record: a long run of data, then one packet whose frame header gives a
// length of 0, so that every step of the survey is one header length and meets that
// packet again.
Bytes searchingChunk()
{
    Packer packer(1);
    size_t size = kTyChunkSize - kChunkHeadSize - kRecordEntrySize;
    unsigned char *body = packer.add(kAudioRecord, 0, size);
    std::memset(body, 0x44, size);
    unsigned char *p = body + size - 64;
    const unsigned char audioHead[6] = {0, 0, 1, 0xC0, 0x00, 0x30};
    std::memcpy(p, audioHead, 6);
    putPts(p + 6, 900000, 0x20);
    const unsigned char frameHead[4] = {0xFF, 0xFD, 0xAC, 0x00}; // reserved sample rate
    std::memcpy(p + 11, frameHead, 4);
    return packer.finish();
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The state after the start-up analysis, well into the stream.
void prepare(DemuxContext &ctx)
{
    testAccess(ctx).analysisDone() = true;
    testAccess(ctx).videoState() = WritingVideo;
    testAccess(ctx).standardAudioSize() = kPacket;
    testAccess(ctx).standardFrameLength() = kFrame;
    testAccess(ctx).standardAudioDiff() = kFrameTicks;
    testAccess(ctx).firstVidPTS() = 900000;
}

} // namespace

int main()
{
    const int kChunks = 256; // 32 MiB
    const int kRounds = 4;
    std::vector<Bytes> chunks = recordedChunks(kChunks);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quillon-parse-bench";
    std::filesystem::create_directories(dir);
    std::string base = (dir / "out").string();
    double megabytes = kRounds * kChunks * (kTyChunkSize / 1048576.0);

    // Baseline: every chunk written whole through the same kind of output file.
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        OutputFile file;
        file.open((base + ".copy").c_str(), false);
        for (const Bytes &chunk : chunks)
            file.write(chunk.data(), chunk.size());
        file.close();
    }
    double copy = seconds(start);

    NullSink sink;
    DemuxOptions options;
    uint64_t written = 0;
    start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        std::filesystem::remove(base + ".m2v");
        std::unique_ptr<DemuxContext> ctx(new DemuxContext(&sink, options));
        ctx->openOutputs(base.c_str());
        prepare(*ctx);
        for (const Bytes &chunk : chunks)
            testAccess(*ctx).ParseChunk(chunk.data());
        ctx->closeOutputs();
        written += std::filesystem::file_size(base + ".m2v") + std::filesystem::file_size(base + ".m2a");
    }
    double parse = seconds(start);

    std::printf("ParseChunk, DTivo Layer II chunks: %.0f MiB in %.3f s = %.0f MiB/s (%.0f MiB written)\n", megabytes,
                parse, megabytes / parse, written / 1048576.0);
    std::printf("baseline, whole chunks through an output file: %.0f MiB/s\n", megabytes / copy);
    std::printf("ParseChunk / baseline: %.2f\n", copy / parse);

    // The survey on a chunk whose only header lies at the far end of its audio.
    Bytes searching = searchingChunk();
    const int kSearches = 50;
    std::unique_ptr<DemuxContext> ctx(new DemuxContext(&sink, options));
    prepare(*ctx);
    start = std::chrono::steady_clock::now();
    int steps = 0;
    for (int i = 0; i < kSearches; ++i) {
        PtsSurvey survey = testAccess(*ctx).checkPts(searching.data());
        steps += survey.sAud != 0xFFFFFFFFu;
    }
    double survey = seconds(start);
    std::printf("timestamp survey, header at the end of 131 KB of audio: %.3f ms per chunk (%d chunks)\n",
                survey * 1000 / kSearches, steps);

    std::filesystem::remove_all(dir);
    return 0;
}
