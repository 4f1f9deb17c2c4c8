// Splitting speed against a plain copy of the same file, measured in the same run.
// Builds a continuous DTivo-style .ty file (video and Layer II audio, every chunk in
// sequence) of the size asked for, then times, best of five, each writing a new file:
//   cat:   the system's cat copying the .ty to another file,
//   copy:  the same copy in this process, 128 KiB blocks through stdio,
//   split: processLocalFile on it (reads the .ty, writes .m2v and .m2a),
//   demux: the chunks fed from memory to a context with no output files, the
//          demultiplexer's own cost without any file system work.
// Usage: demux_split_bench [MiB] [directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_options.h"
#include "local_file.h"
#include "log_sink.h"

namespace {

class QuietSink : public LogSink {
public:
    void logText(const char *) override {}
    void statusText(const char *) override {}
};

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One chunk of the stream: a video PES header, 28 video records of 4 KiB and seven
// audio packets; the PTS runs on by the audio's length from chunk to chunk.
Bytes streamChunk(int index)
{
    const uint32_t audioStep = 2160;
    const int packets = 7;
    uint32_t pts = 900000 + audioStep * packets * static_cast<uint32_t>(index);
    ChunkBuilder b;
    b.head(static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8));
    if (index == 0)
        b.add(kVideoRecord, kSeqStartSubtype, seqStartBody(0, 512));
    b.add(kVideoRecord, kVideoPesSubtype, concat(pesHeader(0xE0, pts), {0xFF, 0xFF}));
    for (int v = 0; v < 28; ++v)
        b.add(kVideoRecord, 0, filler(4096, static_cast<unsigned char>(v + index)));
    for (int a = 0; a < packets; ++a)
        b.add(kAudioRecord, 0, concat(mpeg1AudioHeader(pts + audioStep * a), layer2Frame(576)));
    return b.build();
}

long long fileSize(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

double copyFile(const std::string &from, const std::string &to)
{
    std::vector<unsigned char> block(131072);
    auto start = std::chrono::steady_clock::now();
    std::FILE *in = std::fopen(from.c_str(), "rb");
    std::FILE *out = std::fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr)
        std::exit(1);
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
        std::fwrite(block.data(), 1, got, out);
    std::fclose(in);
    std::fclose(out);
    return seconds(start);
}

} // namespace

int main(int argc, char **argv)
{
    int mib = argc > 1 ? std::atoi(argv[1]) : 256;
    std::string dir = argc > 2 ? argv[2] : makeTempDir();
    int chunks = mib * 8;
    std::string ty = dir + "/bench.ty";

    std::FILE *f = std::fopen(ty.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot create %s\n", ty.c_str());
        return 1;
    }
    // The first 128 MiB of the stream are kept for the in-memory run.
    std::vector<Bytes> memory;
    for (int i = 0; i < chunks; ++i) {
        Bytes chunk = streamChunk(i);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        if (i < 1024)
            memory.push_back(chunk);
    }
    std::fclose(f);
    double megabytes = chunks * 131072.0 / 1048576.0;

    QuietSink sink;
    DemuxOptions options; // the defaults, as before any menu choice
    double bestCat = 1e9, bestCopy = 1e9, bestSplit = 1e9;
    std::string catCommand = "cat '" + ty + "' > '" + dir + "/cat.ty'";
    double bestDemux = 1e9;
    long long outputBytes = 0;
    for (int round = 0; round < 5; ++round) {
        std::remove((dir + "/cat.ty").c_str());
        auto catStart = std::chrono::steady_clock::now();
        int status = std::system(catCommand.c_str());
        double t = seconds(catStart);
        if (status == 0 && t < bestCat)
            bestCat = t;
        std::remove((dir + "/cat.ty").c_str());
        std::remove((dir + "/copy.ty").c_str());
        double c = copyFile(ty, dir + "/copy.ty");
        if (c < bestCopy)
            bestCopy = c;
        std::remove((dir + "/copy.ty").c_str());
        auto start = std::chrono::steady_clock::now();
        processLocalFile(ty.c_str(), &sink, options);
        double s = seconds(start);
        if (s < bestSplit)
            bestSplit = s;
        for (const char *ext : {".m2v", ".m2a"}) {
            if (round == 0)
                outputBytes += fileSize(ty + ext);
            std::remove((ty + ext).c_str());
        }

        auto demuxStart = std::chrono::steady_clock::now();
        DemuxContext *context = new DemuxContext(&sink, options);
        for (const Bytes &chunk : memory)
            context->feedChunk(chunk.data(), chunk.size());
        delete context;
        double d = seconds(demuxStart);
        if (d < bestDemux)
            bestDemux = d;
    }
    double memoryMegabytes = memory.size() * 131072.0 / 1048576.0;
    std::printf("input: %.0f MiB, %d chunks; split output %.1f MiB (.m2v + .m2a)\n", megabytes, chunks,
                outputBytes / 1048576.0);
    if (bestCat < 1e9)
        std::printf("cat             : %8.1f MiB/s  (%.3f s)\n", megabytes / bestCat, bestCat);
    std::printf("copy (stdio)    : %8.1f MiB/s  (%.3f s)\n", megabytes / bestCopy, bestCopy);
    std::printf("split           : %8.1f MiB/s  (%.3f s)\n", megabytes / bestSplit, bestSplit);
    std::printf("demux, no files : %8.1f MiB/s  (%.3f s for %.0f MiB)\n", memoryMegabytes / bestDemux, bestDemux,
                memoryMegabytes);
    if (bestCat < 1e9)
        std::printf("split / cat     : %8.2f\n", bestCat / bestSplit);
    std::printf("split / copy    : %8.2f\n", bestCopy / bestSplit);

    std::remove(ty.c_str());
    if (argc <= 2)
        removeTree(dir);
    return 0;
}
