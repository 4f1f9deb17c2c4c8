#include "test_support.h"

#include <gtest/gtest.h>

#include "ty_layout.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <algorithm>
#include <memory>

namespace tytest {

std::string fixture(const std::string &name)
{
    return std::string(TYSYNTH_FIXTURE_DIR) + "/" + name;
}

const SourceSet *sourceSet(const std::string &audioName, const std::string &videoName)
{
    static std::map<std::string, std::unique_ptr<SourceSet>> cache;
    const std::string key = videoName + "+" + audioName;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    auto set = std::make_unique<SourceSet>();
    set->video = readBytes(fixture(videoName));
    set->audio = readBytes(fixture(audioName));
    std::string error;
    if (set->video.empty() || set->audio.empty() ||
        tysynth::prepareSources(set->video.data(), set->video.size(), set->audio.data(), set->audio.size(),
                                &set->sources, &error) != 0)
        set.reset();
    SourceSet *result = set.get();
    cache[key] = std::move(set);
    return result;
}

const SourceSet &sources(const std::string &audioName, const std::string &videoName)
{
    const SourceSet *set = sourceSet(audioName, videoName);
    if (set == nullptr)
        ADD_FAILURE() << "the test streams are missing (see tests/fixtures/make-sources.sh)";
    static SourceSet empty;
    return set != nullptr ? *set : empty;
}

// The range leaves out its end, so equal bounds give no bytes, and frame numbers past the source
// wrap to its start.
std::vector<uint8_t> sourceFrames(const SourceSet &set, uint64_t from, uint64_t to)
{
    std::vector<uint8_t> out;
    const auto &frames = set.sources.audioInfo.frames;
    for (uint64_t i = from; i < to; ++i) {
        const auto &f = frames[i % frames.size()];
        out.insert(out.end(), set.audio.begin() + static_cast<long>(f.offset),
                   set.audio.begin() + static_cast<long>(f.offset + f.length));
    }
    return out;
}

// Finds the first frame close enough to the first picture to be kept, working on the low 32 bits
// of the times. With a step of 2160 and video at 10000, audio at 7000 is over a step early and
// 8900 is over half a step early; 8920 is exactly 1080 early and is kept. If no frame will do, the
// result is the frame count.
uint64_t firstAudioFrame(const tysynth::SynthReport &r)
{
    const uint32_t video = static_cast<uint32_t>(r.firstVidPts);
    const uint32_t step = static_cast<uint32_t>(r.audioTicksNum / r.audioTicksDen);
    for (uint64_t i = 0; i < r.audioFrames; ++i) {
        uint32_t audio = static_cast<uint32_t>(r.audioFramePts(i));
        bool tooEarly = audio + step < video || (audio < video && video - audio > step / 2);
        if (!tooEarly)
            return i;
    }
    return r.audioFrames;
}

// Positive when the video starts after the audio, in whole milliseconds with the rest cut off:
// video at 10000 gives 10 for audio at 9100 and -10 for audio at 10900.
int expectedOffsetMs(const tysynth::SynthReport &r)
{
    uint32_t video = static_cast<uint32_t>(r.firstVidPts);
    uint32_t audio = static_cast<uint32_t>(r.audioFramePts(firstAudioFrame(r)));
    if (video > audio)
        return static_cast<int>((video - audio) / 90);
    int64_t d = static_cast<int32_t>(video - audio);
    return -static_cast<int>((d < 0 ? -d : d) / 90);
}

namespace {

class FileSink : public tysynth::ChunkSink {
public:
    explicit FileSink(FILE *f) : f_(f) {}
    bool writeChunk(const uint8_t *chunk) override
    {
        return std::fwrite(chunk, 1, tysynth::kChunkSize, f_) == tysynth::kChunkSize;
    }

private:
    // Borrowed; the function that opened the file closes it.
    FILE *f_;
};

} // namespace

int synthesizeFile(const tysynth::SynthOptions &options, const SourceSet &set, const std::string &path,
                   tysynth::SynthReport *report, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path;
        return -1;
    }
    FileSink sink(f);
    int rc = tysynth::synthesize(options, set.sources, &sink, report, error);
    // The close comes first in the condition so that it happens after a failed run as well.
    // Buffered data may be written only now, so a full disk can show here; an earlier error keeps
    // its own message.
    if (std::fclose(f) != 0 && rc == 0) {
        *error = "cannot write " + path;
        rc = -1;
    }
    return rc;
}

namespace {

bool readChunkWith(const uint8_t *chunk, size_t n, std::vector<ReadRecord> *records)
{
    records->clear();
    // Bodies start right behind the table, in table order, so the position moves on by the size of
    // each body.
    size_t pos = 4 + 16 * n;
    if (pos > tysynth::kChunkSize)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *e = chunk + 4 + 16 * i;
        ReadRecord r;
        r.type = e[3];
        r.subtype = e[2] & 0x0F;
        r.size = (e[0] << 12) | (e[1] << 4) | (e[2] >> 4);
        r.headerOnly = r.type >= 1 && r.type <= 5 && (e[0] & 0x80);
        if (!r.headerOnly) {
            // Comparing with the space that is left keeps a body from reaching past the chunk.
            // Records read before a bad one stay in the list.
            if (r.size > tysynth::kChunkSize - pos)
                return false;
            r.body.assign(chunk + pos, chunk + pos + r.size);
            pos += r.size;
        }
        records->push_back(std::move(r));
    }
    return true;
}

} // namespace

bool readChunk(const uint8_t *chunk, std::vector<ReadRecord> *records)
{
    // The two-byte count is tried first. If byte 1 is 0 both heads give the same count, so the
    // second attempt matters for an older head with another index. It clears the list before it
    // starts.
    if (readChunkWith(chunk, chunk[0] | (chunk[1] << 8), records))
        return true;
    // The older head: byte 0 alone is the count (byte 1 an index), byte 3's top bit clear.
    return (chunk[3] & 0x80) == 0 && readChunkWith(chunk, chunk[0], records);
}

// The shifts and masks drop the marker bits: 0x29 gives 4, which lands on bit 32. The casts are
// needed because that bit does not fit in 32 bits.
uint64_t decodePts(const uint8_t *p)
{
    return (static_cast<uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

// Bytes after the last full chunk are ignored.
std::vector<Chunk> readChunks(const std::string &path)
{
    std::vector<uint8_t> data = readBytes(path);
    std::vector<Chunk> chunks;
    for (size_t at = 0; at + tysynth::kChunkSize <= data.size(); at += tysynth::kChunkSize)
        chunks.emplace_back(data.begin() + at, data.begin() + at + tysynth::kChunkSize);
    return chunks;
}

ParsedStream parseStream(const std::vector<Chunk> &chunks)
{
    ParsedStream p;
    // The audio packet being put together. It lives outside the loops because a packet may go on
    // in a later record or chunk.
    std::vector<uint8_t> packet;
    size_t packetFirstChunk = 0;
    uint8_t packetSubtype = 0;
    bool expectPes = false;
    // The length field counts the bytes after itself, so a packet is whole at 6 plus that length.
    auto packetComplete = [&]() { return packet.size() >= 6 && packet.size() >= 6u + (packet[4] << 8 | packet[5]); };
    for (size_t c = 0; c < chunks.size(); ++c) {
        std::vector<tytest::ReadRecord> records;
        // Records found before the fault are still parsed.
        if (!tytest::readChunk(chunks[c].data(), &records))
            p.tablesOk = false;
        p.maxRecords = std::max(p.maxRecords, records.size());
        ChunkPts cp;
        for (const auto &r : records) {
            if (r.type == tysynth::kVideoType) {
                if (r.subtype == tysynth::kVideoPesSubtype && r.body.size() == 16) {
                    uint64_t pts = tytest::decodePts(&r.body[9]);
                    // A finished packet stays in the buffer until the next audio record, and it is
                    // already in the list. An unfinished one has begun before the picture, so it
                    // adds 1.
                    if (p.videoPts.empty())
                        p.audioBeforeFirstVideo = p.audio.size() + (packet.empty() || packetComplete() ? 0 : 1);
                    p.videoPts.push_back(pts);
                    cp.minVideo = cp.haveVideo ? std::min(cp.minVideo, pts) : pts;
                    cp.maxVideo = cp.haveVideo ? std::max(cp.maxVideo, pts) : pts;
                    cp.haveVideo = true;
                    expectPes = false;
                    continue;
                }
                // Series 2: the PES header leads the record.
                size_t lead = 0;
                if (r.body.size() >= 16 && r.body[0] == 0 && r.body[1] == 0 && r.body[2] == 1 && r.body[3] == 0xE0) {
                    // Nine fixed bytes plus the header data length, so a length of 7 puts the
                    // picture data at byte 16.
                    lead = 9 + r.body[8];
                    uint64_t pts = tytest::decodePts(&r.body[9]);
                    if (p.videoPts.empty())
                        p.audioBeforeFirstVideo = p.audio.size() + (packet.empty() || packetComplete() ? 0 : 1);
                    p.videoPts.push_back(pts);
                    cp.minVideo = cp.haveVideo ? std::min(cp.minVideo, pts) : pts;
                    cp.maxVideo = cp.haveVideo ? std::max(cp.maxVideo, pts) : pts;
                    cp.haveVideo = true;
                    ++p.leadingVideoPes;
                    if (r.subtype == tysynth::kVideoSeqSubtype) {
                        if (r.body.size() < lead + 4 || r.body[lead + 3] != 0xB3)
                            p.seqStartsWithCode = false;
                        expectPes = false;
                    }
                    p.video.insert(p.video.end(), r.body.begin() + static_cast<long>(std::min(lead, r.body.size())),
                                   r.body.end());
                    continue;
                }
                if (expectPes)
                    p.seqThenPes = false;
                if (r.subtype == tysynth::kVideoSeqSubtype) {
                    if (r.body.size() < 4 || r.body[0] != 0 || r.body[1] != 0 || r.body[2] != 1 || r.body[3] != 0xB3)
                        p.seqStartsWithCode = false;
                    expectPes = true;
                }
                p.video.insert(p.video.end(), r.body.begin(), r.body.end());
            } else if (r.type == tysynth::kAudioType) {
                if (r.subtype == tysynth::kAudioPesSubtype && r.body.size() == 16)
                    ++p.sixteenByteSubtype3Audio;
                if (packet.empty() || packetComplete()) {
                    packet.clear();
                    packetFirstChunk = c;
                    packetSubtype = r.subtype;
                }
                packet.insert(packet.end(), r.body.begin(), r.body.end());
                if (packetComplete()) {
                    AudioPacket a;
                    // An MPEG-2 header has the bits 10 at the top of byte 6. In MPEG-1 the PTS
                    // starts there with 0010, so the same test tells them apart.
                    bool mpeg1 = packet[3] == 0xC0 && (packet[6] & 0xC0) != 0x80;
                    a.headerLength = mpeg1 ? 11 : 9 + packet[8];
                    a.pts = tytest::decodePts(&packet[mpeg1 ? 6 : 9]);
                    a.frame.assign(packet.begin() + a.headerLength, packet.end());
                    a.firstChunk = packetFirstChunk;
                    a.lastChunk = c;
                    a.firstSubtype = packetSubtype;
                    if (a.firstChunk != a.lastChunk)
                        ++p.splitPackets;
                    // Packets split over two chunks give no time to either chunk.
                    if (a.firstChunk == c) {
                        cp.firstAudio = cp.haveAudio ? cp.firstAudio : a.pts;
                        cp.lastAudio = a.pts;
                        cp.haveAudio = true;
                    }
                    p.audio.push_back(std::move(a));
                }
            } else if (r.headerOnly) {
                ++p.headerOnly;
            } else {
                ++p.otherWithBody;
            }
        }
        // Added for chunks without times too, so the index equals the chunk number.
        p.chunkPts.push_back(cp);
    }
    return p;
}

} // namespace tytest
