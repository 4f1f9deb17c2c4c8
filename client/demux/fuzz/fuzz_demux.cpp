// Drives a whole stream through a DemuxContext: options, chunk lengths and chunk bytes
// all come from the input. Chunks are either raw bytes or built from a compact record
// description, so that short inputs still get past validation into the analysis,
// ParseChunk and the dumps; the description chooses the chunk head (usual or older) and
// stamps the structures of every recorder layout. Outputs go to a scratch directory
// reused by every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "demux_context.h"
#include "log_sink.h"

namespace {

class NullSink : public LogSink {
public:
    void logText(const char *text) override { last_ = text[0]; }
    void statusText(const char *text) override { last_ = text[0]; }

private:
    volatile char last_ = 0;
};

const std::string &scratchBase()
{
    static std::string base;
    if (base.empty()) {
        static char dir[] = "/tmp/fuzz_demux.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            std::abort();
        base = std::string(dir) + "/out";
        std::atexit([] { rmdir(dir); });
    }
    return base;
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t word()
    {
        return byte() | (byte() << 8) | (static_cast<uint32_t>(byte()) << 16) | (static_cast<uint32_t>(byte()) << 24);
    }
};

void put(std::vector<unsigned char> &chunk, size_t at, const unsigned char *bytes, size_t n)
{
    for (size_t i = 0; i < n && at + i < chunk.size(); ++i)
        chunk[at + i] = bytes[i];
}

void putPts(std::vector<unsigned char> &chunk, size_t at, uint32_t pts)
{
    unsigned char p[5] = {static_cast<unsigned char>(0x21 | ((pts >> 29) & 0x0E)),
                          static_cast<unsigned char>(pts >> 22), static_cast<unsigned char>((pts >> 14) | 1),
                          static_cast<unsigned char>(pts >> 7), static_cast<unsigned char>((pts << 1) | 1)};
    put(chunk, at, p, 5);
}

// A body that starts with one of the structures the demultiplexer looks for.
void stampBody(std::vector<unsigned char> &chunk, size_t at, uint8_t kind, uint32_t pts)
{
    static const unsigned char pes[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05};
    static const unsigned char mpeg1[] = {0x00, 0x00, 0x01, 0xC0, 0x02, 0x45};
    static const unsigned char bd[] = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x80, 0x05};
    static const unsigned char c0[] = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x05};
    static const unsigned char layer2[] = {0xFF, 0xFD, 0x14, 0x00};
    static const unsigned char ac3[] = {0x0B, 0x77, 0x00, 0x00, 0x00};
    static const unsigned char seq[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14};
    static const unsigned char gop[] = {0x00, 0x00, 0x01, 0xB8, 0x84, 0x28, 0x62, 0x40};
    // 16-byte MPEG-2 PES headers with two stuffing bytes, as later recorders write them.
    static const unsigned char pes16[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x07};
    static const unsigned char c016[] = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x07};
    static const unsigned char stuffing[] = {0xFF, 0xFF};
    size_t lead = kind / 10 % 5; // a leading video PES header starts within the first five bytes
    switch (kind % 10) {
    case 0:
        put(chunk, at, pes, sizeof pes);
        putPts(chunk, at + 9, pts);
        break;
    case 1:
        put(chunk, at, mpeg1, sizeof mpeg1);
        putPts(chunk, at + 6, pts);
        put(chunk, at + 11, layer2, 4);
        break;
    case 2:
        put(chunk, at, bd, sizeof bd);
        putPts(chunk, at + 9, pts);
        put(chunk, at + 14, ac3, 5);
        break;
    case 3:
        put(chunk, at, c0, sizeof c0);
        putPts(chunk, at + 9, pts);
        break;
    case 4:
        put(chunk, at, layer2, 4);
        break;
    case 5:
        put(chunk, at, seq, sizeof seq);
        put(chunk, at + 8, gop, sizeof gop);
        break;
    case 6: // a video PES header leading a sequence header in the same record
        put(chunk, at + lead, pes16, sizeof pes16);
        putPts(chunk, at + lead + 9, pts);
        put(chunk, at + lead + 14, stuffing, 2);
        put(chunk, at + lead + 16, seq, sizeof seq);
        break;
    case 7: // an MPEG-2 audio PES header in front of its Layer II frame
        put(chunk, at, c016, sizeof c016);
        putPts(chunk, at + 9, pts);
        put(chunk, at + 14, stuffing, 2);
        put(chunk, at + 16, layer2, 4);
        break;
    default:
        break; // leave the bytes as they are
    }
}

void buildStructured(Reader &in, std::vector<unsigned char> &chunk)
{
    static const unsigned kTypes[] = {0xE0, 0xC0, 0xE0, 0xC0, 1, 3, 5, 0x42};
    unsigned n = in.byte() % 48 + 1;
    if (in.byte() == 0xFF)
        n += 100 + in.byte(); // past the 100 entries whose sizes are validated
    // The head: the bytes as given; the usual one (count, sequence-header index OR 0x8000);
    // or the older one (byte 0 the count, byte 1 that index, byte 3's top bit clear).
    uint8_t head = in.byte();
    bool older = head % 3 == 2;
    if (older && n > 255)
        n = 255;
    chunk[0] = static_cast<unsigned char>(n);
    chunk[1] = static_cast<unsigned char>(n >> 8);
    chunk[2] = in.byte();
    chunk[3] = in.byte();
    size_t pos = 4 + 16 * n;
    uint32_t pts = in.word();
    unsigned seqIndex = 0xFFFF;
    for (unsigned i = 0; i < n && in.more(); ++i) {
        uint8_t shape = in.byte();
        unsigned type = kTypes[shape & 7];
        unsigned subtype = (shape >> 3) & 0x0F;
        unsigned size = in.byte() | ((in.byte() & 0x0F) << 8);
        if (shape & 0x80)
            size = 16;
        bool headerOnly = type <= 5 && (in.byte() & 1);
        uint8_t kind = headerOnly ? 0 : in.byte();
        if (kind % 10 == 2 && (kind & 0x80))
            size = 14 + 128 + 2; // the stamped AC-3 frame and two pad bytes
        if (type == 0xE0 && subtype == 7 && seqIndex == 0xFFFF)
            seqIndex = i;
        unsigned char *e = &chunk[4 + 16 * i];
        e[0] = static_cast<unsigned char>(size >> 12);
        e[1] = static_cast<unsigned char>(size >> 4);
        e[2] = static_cast<unsigned char>(((size & 0xF) << 4) | subtype);
        e[3] = static_cast<unsigned char>(type);
        if (headerOnly) {
            e[0] |= 0x80;
            continue;
        }
        if (pos < chunk.size())
            stampBody(chunk, pos, kind, pts);
        pts += in.byte() * 90u;
        pos += size;
    }
    if (head % 3 == 1) {
        unsigned marked = seqIndex == 0xFFFF ? seqIndex : (seqIndex | 0x8000);
        chunk[2] = static_cast<unsigned char>(marked);
        chunk[3] = static_cast<unsigned char>(marked >> 8);
    } else if (older) {
        // Now and then an index that names no sequence-header record.
        chunk[1] = (head & 0x80) ? chunk[2] : static_cast<unsigned char>(seqIndex > 0xFF ? 0xFF : seqIndex);
        chunk[3] &= 0x7F;
    }
    // Sprinkle the rest of the input over the chunk as it comes.
    while (in.more() && (in.data[in.pos] & 0xC0) != 0xC0) {
        size_t at = (in.byte() | (in.byte() << 8) | (static_cast<size_t>(in.byte() & 1) << 16)) % chunk.size();
        chunk[at] = in.byte();
    }
    in.byte();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The header decoders print to standard output; keep the fuzzer's own output readable.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;

    Reader in{data, size};
    uint8_t flags = in.byte();
    DemuxOptions demuxOptions;
    demuxOptions.verboseLevel = flags & 3;
    demuxOptions.makeTxtFiles = (flags & 4) != 0;
    demuxOptions.initialJump = (flags >> 3) & 1;
    demuxOptions.lengthLimit = (flags & 0x40) ? 12 + (flags >> 7) * 5 : 0;

    static std::vector<unsigned char> chunk(kTyChunkSize);
    NullSink sink;
    DemuxContext *context = new DemuxContext(&sink, demuxOptions);
    context->openOutputs(scratchBase().c_str());

    for (int chunks = 0; in.more() && chunks < 24; ++chunks) {
        uint8_t control = in.byte();
        std::fill(chunk.begin(), chunk.end(), 0);
        if (control & 1) {
            buildStructured(in, chunk);
        } else {
            size_t n = in.byte() | (in.byte() << 8);
            size_t start = in.pos;
            size_t got = size - start < n ? size - start : n;
            in.pos += got;
            for (size_t off = 0; got > 0 && off < kTyChunkSize; off += got) {
                std::memcpy(chunk.data() + off, data + start, off + got <= kTyChunkSize ? got : kTyChunkSize - off);
                if (!(control & 2))
                    break;
            }
        }
        // Mostly whole chunks; now and then one of another length, which is passed over.
        size_t length = kTyChunkSize;
        if ((control & 0x70) == 0x70)
            length = (control & 0x80) ? kTyChunkSize + 16 : (control & 0x0C) * 1024;
        // Fed from a heap block of exactly that length, so that any read past it is caught.
        const unsigned char *feed = chunk.data();
        std::vector<unsigned char> odd;
        if (length != kTyChunkSize) {
            odd.assign(chunk.begin(), chunk.begin() + (length < kTyChunkSize ? length : kTyChunkSize));
            odd.resize(length);
            feed = odd.data();
        }
        int repeats = (control & 0x08) ? 2 : 1; // a repeat reaches the duplicate test
        for (int r = 0; r < repeats; ++r)
            context->feedChunk(feed, length);
        if (chunks == 3 && (flags & 0x20))
            demuxOptions.makeTxtFiles = !demuxOptions.makeTxtFiles; // switched while running
    }
    context->reportAvSync();
    context->closeOutputs();
    delete context;
    // Leave the names free, or every later run would search past a growing list of them.
    for (const char *ext : {".m2v", ".m2a", ".txt"})
        unlink((scratchBase() + ext).c_str());
    return 0;
}
