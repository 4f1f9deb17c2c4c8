// tysynth: writes a ty recording made of a real MPEG-2 video and a real Layer II or
// AC-3 audio elementary stream, for tests, benchmarks and the demo.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synth.h"
#include "ty_layout.h"

namespace {

const char kUsage[] = "usage: tysynth --video FILE.m2v --audio FILE.mp2|FILE.ac3 -o OUT.ty [options]\n"
                      "  --layout dtivo|standalone  recorder layout (default dtivo); also series2-standalone\n"
                      "                             (audio PES header a record of its own) and series2-embedded\n"
                      "                             (audio PES header in front of the frame)\n"
                      "  --head plain|indexed|older chunk head form (default plain)\n"
                      "  --ac3-pad                  two pad bytes after each AC-3 frame in its record\n"
                      "  --seq-with-picture         Series 2: sequence header, GOP header and picture in one\n"
                      "                             sequence-header record\n"
                      "  --start-pts N              PTS of the first source picture, 90 kHz ticks (default 900000)\n"
                      "  --wrap                     choose the start PTS so the 32-bit PTS wraps mid-stream\n"
                      "  --audio-lead MS            audio starts MS ms before the video (negative: after)\n"
                      "  --loops N                  pack the video N times, PTS going on (default 1)\n"
                      "  --min-size N[K|M|G]        loop until at least N bytes are written\n"
                      "  --start-picture N          start at source picture N (mid-GOP start)\n"
                      "  --no-split                 never cut an audio record at a chunk end\n"
                      "  --no-other                 no caption, XDS or data-service records\n"
                      "  --part-header              open the stream with a part header chunk, as a recorder does\n"
                      "  --cut-audio CHUNK          end that chunk inside an audio packet (repeatable)\n"
                      "  --fault FAULT              dup:AT, hole:AT:COUNT, oos:AT:FROM, bad-count:AT,\n"
                      "                             bad-count-high:AT, bad-size:AT, short-audio:FRAME:BYTES,\n"
                      "                             stray:AT:MS, long-hole:AT:MS, audio-jump:AT:MS,\n"
                      "                             back-jump:AT:MS, stale-tail:COUNT:MS\n"
                      "                             (chunk numbers count the chunks the recorder made, from 0)\n"
                      "  --manifest FILE            write what was done as JSON ('-' for standard output)\n";

// Appends to *data in 64 KiB pieces. An empty file counts as a success here and is left for
// prepareSources to judge; after a failed read *data may hold part of the file.
bool readFile(const char *path, std::vector<uint8_t> *data)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data->insert(data->end(), buffer, buffer + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart, and it has to be asked before the stream is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Hands finished chunks from synthesize to a stdio stream. It borrows the stream: main opens it
// and closes it. Since the stream is buffered, a true result means the chunk was accepted, not
// that it reached the disk.
class FileSink : public tysynth::ChunkSink {
public:
    explicit FileSink(FILE *f) : f_(f) {}
    bool writeChunk(const uint8_t *chunk) override
    {
        return std::fwrite(chunk, 1, tysynth::kChunkSize, f_) == tysynth::kChunkSize;
    }

private:
    FILE *f_;
};

// Reads a decimal number with at most one binary suffix, so "2M" gives 2097152. The options that
// take a count all go through here and accept the suffixes too, --start-pts and --cut-audio
// included. *value is written only on success.
bool parseCount(const char *text, uint64_t *value)
{
    char *end = nullptr;
    // strtoull reports a number out of range through errno and never clears it, so a value left by
    // an earlier call would read as a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || errno)
        return false;
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1ull << 10;
    else if (*end == 'M' || *end == 'm')
        scale = 1ull << 20;
    else if (*end == 'G' || *end == 'g')
        scale = 1ull << 30;
    if (scale != 1)
        ++end;
    // Whatever follows the number and its one suffix letter is refused: "5K" passes, "5KB" does
    // not.
    if (*end)
        return false;
    *value = v * scale;
    return true;
}

// Like parseCount, but for values that may be negative, and with no suffixes.
bool parseSigned(const char *text, int64_t *value)
{
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno)
        return false;
    *value = v;
    return true;
}

// Returns the exit status 1, so that main can report and leave in one statement. A null detail
// prints the message alone, without the colon.
int fail(const char *what, const char *detail)
{
    std::fprintf(stderr, "tysynth: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *videoPath = nullptr, *audioPath = nullptr, *outPath = nullptr, *manifestPath = nullptr;
    tysynth::SynthOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t n = 0;
        int64_t s = 0;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--no-split") {
            options.splitAudio = false;
        } else if (a == "--no-other") {
            options.otherRecords = false;
        } else if (a == "--part-header") {
            options.partHeader = true;
        } else if (a == "--ac3-pad") {
            options.ac3Pad = true;
        } else if (a == "--seq-with-picture") {
            options.seqWithPicture = true;
        } else if (a == "--wrap") {
            options.wrapInMiddle = true;
        } else if (!v) {
            std::fputs(kUsage, stderr);
            return 1;
        } else if (a == "--video") {
            videoPath = argv[++i];
        } else if (a == "--audio") {
            audioPath = argv[++i];
        } else if (a == "-o" || a == "--out") {
            outPath = argv[++i];
        } else if (a == "--manifest") {
            manifestPath = argv[++i];
        } else if (a == "--layout") {
            std::string l = argv[++i];
            if (l == "dtivo")
                options.layout = tysynth::Layout::DTivo;
            else if (l == "standalone")
                options.layout = tysynth::Layout::Standalone;
            else if (l == "series2-standalone")
                options.layout = tysynth::Layout::Series2Standalone;
            else if (l == "series2-embedded")
                options.layout = tysynth::Layout::Series2Embedded;
            else
                return fail("unknown layout", v);
        } else if (a == "--head") {
            std::string h = argv[++i];
            if (h == "plain")
                options.chunkHead = tysynth::ChunkHead::Plain;
            else if (h == "indexed")
                options.chunkHead = tysynth::ChunkHead::Indexed;
            else if (h == "older")
                options.chunkHead = tysynth::ChunkHead::Older;
            else
                return fail("unknown chunk head", v);
        } else if (a == "--start-pts" && parseCount(v, &n)) {
            options.startPts = n;
            ++i;
        } else if (a == "--audio-lead" && parseSigned(v, &s)) {
            options.audioLeadTicks = s * 90;
            ++i;
        } else if (a == "--loops" && parseCount(v, &n) && n > 0) {
            options.loops = static_cast<unsigned>(n);
            ++i;
        } else if (a == "--min-size" && parseCount(v, &n)) {
            options.minBytes = n;
            ++i;
        } else if (a == "--start-picture" && parseCount(v, &n)) {
            options.startPicture = static_cast<size_t>(n);
            ++i;
        } else if (a == "--cut-audio" && parseCount(v, &n)) {
            options.cutAudioAt.push_back(n);
            ++i;
        } else if (a == "--fault") {
            tysynth::Fault f;
            if (!tysynth::parseFault(v, &f))
                return fail("bad fault", v);
            options.faults.push_back(f);
            ++i;
        } else {
            return fail("bad option", argv[i]);
        }
    }
    if (!videoPath || !audioPath || !outPath) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    std::vector<uint8_t> video, audio;
    if (!readFile(videoPath, &video))
        return fail("cannot read", videoPath);
    if (!readFile(audioPath, &audio))
        return fail("cannot read", audioPath);
    tysynth::Sources sources;
    std::string error;
    if (tysynth::prepareSources(video.data(), video.size(), audio.data(), audio.size(), &sources, &error) != 0)
        return fail(error.c_str(), nullptr);

    FILE *out = std::fopen(outPath, "wb");
    if (!out)
        return fail("cannot create", outPath);
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    FileSink sink(out);
    tysynth::SynthReport report;
    int rc = tysynth::synthesize(options, sources, &sink, &report, &error);
    if (std::fclose(out) != 0 && rc == 0) {
        rc = -1;
        error = "writing the output failed";
    }
    if (rc != 0)
        return fail(error.c_str(), nullptr);

    if (manifestPath) {
        std::string json = tysynth::reportJson(report);
        if (std::strcmp(manifestPath, "-") == 0) {
            std::fputs(json.c_str(), stdout);
        } else {
            FILE *m = std::fopen(manifestPath, "w");
            if (!m || std::fputs(json.c_str(), m) < 0 || std::fclose(m) != 0)
                return fail("cannot write", manifestPath);
        }
    }
    return 0;
}
