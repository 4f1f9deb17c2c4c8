#include "synth.h"

#include <cstring>
#include <memory>

#include "chunk_builder.h"
#include "pes_headers.h"
#include "ty_layout.h"

namespace tysynth {

namespace {

constexpr uint64_t kPtsModulus = 1ull << 33;
constexpr uint64_t kLow32Span = 1ull << 32;
constexpr uint8_t kNullCaption = 0x80; // a caption byte pair of nothing, odd parity
constexpr size_t kDataServiceBody = 24;

// floor(index * num / den) for a signed index.
int64_t ticksAt(int64_t index, uint64_t num, uint64_t den)
{
    // Integer division truncates toward zero, so a negative index needs its magnitude rounded up
    // to get the floor. With 3003/2 ticks, index -1 gives (3003 + 1) / 2 = 1502 and returns -1502,
    // where truncation would give -1501. Such indexes arise when decoding runs ahead of display.
    if (index >= 0)
        return static_cast<int64_t>(static_cast<uint64_t>(index) * num / den);
    uint64_t up = (static_cast<uint64_t>(-index) * num + den - 1) / den;
    return -static_cast<int64_t>(up);
}

// Adds a signed time to a 33-bit timestamp. The remainder of a negative t is itself negative, so
// the sum can fall below zero by less than one modulus and a single addition corrects it: start
// 100 and t -200 give 8589934492.
uint64_t wrapPts(uint64_t startPts, int64_t t)
{
    int64_t v = static_cast<int64_t>(startPts % kPtsModulus) + t % static_cast<int64_t>(kPtsModulus);
    if (v < 0)
        v += kPtsModulus;
    return static_cast<uint64_t>(v) % kPtsModulus;
}

bool isSeries2(Layout layout)
{
    return layout == Layout::Series2Standalone || layout == Layout::Series2Embedded;
}

uint64_t readPts(const uint8_t *p)
{
    return (static_cast<uint64_t>(p[0] & 0x0E) << 29) | (static_cast<uint64_t>(p[1]) << 22) |
           (static_cast<uint64_t>(p[2] & 0xFE) << 14) | (static_cast<uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

bool opensWithVideoPes(const uint8_t *body, size_t size)
{
    return size >= 4 && body[0] == 0 && body[1] == 0 && body[2] == 1 && body[3] == 0xE0;
}

// Moves the timestamps of a finished chunk: those of its video PES headers (header
// records, or on Series 2 the header leading a video record) and of the audio packet
// headers that open an audio record. A header cut by the chunk end is left as it is, and
// so are all other bytes.
void shiftTimestamps(uint8_t *chunk, const SynthOptions &options, int64_t videoTicks, int64_t audioTicks)
{
    constexpr size_t kPtsBytes = 5;
    const Layout layout = options.layout;
    // The older head has a one-byte count; byte 1 is the sequence-header index.
    const unsigned n = options.chunkHead == ChunkHead::Older ? chunk[0] : chunk[0] + 256u * chunk[1];
    // Bodies lie behind the whole entry table in entry order, so at must advance by the size of
    // each entry that has a body, even when its timestamp is not touched.
    size_t at = kChunkHeadSize + kRecordEntrySize * n;
    for (unsigned e = 0; e < n && at <= kChunkSize; ++e) {
        const uint8_t *entry = chunk + kChunkHeadSize + kRecordEntrySize * e;
        const uint8_t type = entry[3];
        if (type >= 1 && type <= 5 && (entry[0] & 0x80))
            continue;
        // The size is 20 bits spread over three bytes, with the subtype in the low nibble of the
        // third: 01 23 4x gives 0x1234, or 4660 bytes.
        const size_t size = (static_cast<size_t>(entry[0]) << 12) | (entry[1] << 4) | (entry[2] >> 4);
        uint8_t *body = chunk + at;
        at += size;
        if (at > kChunkSize)
            break;
        size_t ptsAt = 0;
        int64_t ticks = 0;
        const uint8_t subtype = entry[2] & 0x0F;
        if (type == kVideoType && !isSeries2(layout) && subtype == kVideoPesSubtype && size == kVideoPesLength) {
            ptsAt = 9;
            ticks = videoTicks;
        } else if (type == kVideoType && isSeries2(layout) && subtype != kVideoPesSubtype &&
                   opensWithVideoPes(body, size)) {
            ptsAt = 9;
            ticks = videoTicks;
        } else if (type == kAudioType && size >= 4 && body[0] == 0 && body[1] == 0 && body[2] == 1) {
            // MPEG-1 packet headers (DTivo Layer II) have their PTS right behind the length;
            // the MPEG-2 PES headers of the other layouts behind the flags.
            if (body[3] == 0xC0)
                ptsAt = layout == Layout::DTivo ? 6 : 9;
            if (body[3] == 0xBD)
                ptsAt = 9;
            ticks = audioTicks;
        }
        // Zero ticks leaves the bytes alone, which lets an audio-only move pass over video
        // headers. The size test keeps the five bytes inside the record when a header has been
        // split across chunks.
        if (ptsAt == 0 || ticks == 0 || ptsAt + kPtsBytes > size)
            continue;
        encodePts(body + ptsAt, wrapPts(readPts(body + ptsAt), ticks));
    }
}

uint8_t pictureSubtype(int pictureType)
{
    switch (pictureType) {
    case 1:
        return kVideoIFrameSubtype;
    case 2:
        return kVideoPFrameSubtype;
    default:
        return kVideoBFrameSubtype;
    }
}

// What one natural chunk carried, for the fault reports.
struct ChunkSpan {
    // Both ranges are half-open: video in packed bytes without PES headers, audio in frame numbers
    // that go on counting when the source repeats.
    uint64_t videoFrom = 0, videoTo = 0;
    bool haveAudio = false;
    uint64_t audioFrom = 0, audioTo = 0;
    bool haveAudioStart = false;
    int64_t firstAudioT = 0; // time of the first audio frame whose header starts here
};

class Packer {
public:
    Packer(const SynthOptions &options, const Sources &sources, ChunkSink *sink, SynthReport *report)
        : opt_(options),
          src_(sources),
          sink_(sink),
          rep_(report),
          chunk_(new uint8_t[kChunkSize]),
          scratch_(new uint8_t[kChunkSize]),
          shifted_(new uint8_t[kChunkSize])
    {
        builder_.setHead(options.chunkHead);
    }

    int run(std::string *error);

private:
    bool validate(std::string *error);
    void planTimes();
    bool packVideoUnits();
    bool emitPictureGroup(size_t pictureUnit, int64_t displayIndex);
    bool emitAudioFrame();
    // This chunk is one asked to end inside an audio packet, and the time has come.
    bool cutAudioHere() const;
    bool emitAudioUpTo(int64_t key);

    // Record emission. A splittable body is cut at the chunk end and goes on in the next,
    // in records of `restSubtype` (-1: the same subtype).
    bool emit(uint8_t type, uint8_t subtype, const uint8_t *body, size_t size, bool splittable, int restSubtype = -1);
    // A unit of the video elementary stream; counts its bytes as they enter chunks. With
    // `pes`, its 16-byte PES header leads the record (and is not counted). The first
    // `uncut` bytes of the unit go whole into the record's first piece.
    bool emitVideo(uint8_t subtype, const VideoUnit &unit, bool splittable, const uint8_t *pes = nullptr,
                   size_t uncut = 0, int restSubtype = -1);
    void countVideo(size_t recordBytes);
    bool emitHeaderOnly(uint8_t type, uint8_t subtype, uint8_t d0, uint8_t d1);
    // Records that must share one chunk (Standalone audio header and frame).
    bool ensureRoom(size_t records, size_t bytes);
    bool flushChunk();

    // The fault stage between the recorder and the output.
    bool deliver(const uint8_t *chunk, const ChunkSpan &span);
    bool writeOut(const uint8_t *chunk);
    void notePts(uint64_t pts);

    const SynthOptions &opt_;
    const Sources &src_;
    ChunkSink *sink_;
    SynthReport *rep_;
    ChunkBuilder builder_;
    std::unique_ptr<uint8_t[]> chunk_;
    std::unique_ptr<uint8_t[]> scratch_;
    std::vector<uint8_t> body_;
    std::vector<uint8_t> videoBody_;
    size_t videoPesLeft_ = 0; // PES header bytes still to pass uncounted
    size_t videoUncut_ = 0;   // bytes at the start of the video record that no chunk end cuts

    // Timeline: t = 0 is source picture 0's display time; PTS = startPts + t.
    uint64_t startPts_ = 0;
    uint64_t vNum_ = 0, vDen_ = 1;
    int reorder_ = 0; // 1 when the source has B pictures: decoding runs a frame ahead
    int64_t audioT0_ = 0;
    bool audioTimeSet_ = false;
    uint64_t audioIndex_ = 0;
    int64_t videoEndT_ = 0;
    bool videoDone_ = false;

    // Current natural chunk.
    uint64_t natural_ = 0;
    ChunkSpan span_;
    uint64_t videoPos_ = 0; // packed video bytes so far
    // True just while emitVideo() is inside emit(), so that emit() can tell video stream bytes
    // from other records, the separate PES record included.
    bool countVideo_ = false;
    uint64_t firstPtsHigh_ = 0;
    bool havePts_ = false;
    bool seqSeen_ = false;

    // Fault state.
    std::vector<std::vector<uint8_t>> oosCopies_; // per fault, the chunk copied
    std::vector<int64_t> oosCopyT_;
    std::vector<bool> faultDone_;
    std::vector<std::vector<std::vector<uint8_t>>> tailCopies_; // per stale-tail fault
    std::unique_ptr<uint8_t[]> shifted_;
};

bool Packer::validate(std::string *error)
{
    for (const Fault &f : opt_.faults) {
        if (f.kind == FaultKind::OutOfSequence && f.from >= f.at) {
            *error = "an out-of-sequence chunk must be copied from an earlier chunk";
            return false;
        }
        if (f.kind == FaultKind::Hole && f.count == 0) {
            *error = "a hole drops at least one chunk";
            return false;
        }
        if (f.kind == FaultKind::StaleTail && f.count == 0) {
            *error = "a stale tail holds at least one chunk";
            return false;
        }
    }
    if (opt_.seqWithPicture && !isSeries2(opt_.layout)) {
        *error = "only Series 2 layouts put the picture in the sequence-header record";
        return false;
    }
    if (src_.videoInfo.units.empty() || src_.audioInfo.frames.empty()) {
        *error = "the sources hold no video or no audio";
        return false;
    }
    if (opt_.startPicture >= src_.videoInfo.pictureCount) {
        *error = "the start picture lies beyond the video";
        return false;
    }
    return true;
}

void Packer::planTimes()
{
    frameRateTicks(src_.videoInfo.frameRateCode, &vNum_, &vDen_);
    reorder_ = src_.videoInfo.hasBPictures ? 1 : 0;

    startPts_ = opt_.startPts % kPtsModulus;
    if (opt_.wrapInMiddle) {
        // Estimate the duration, then centre it on a multiple of 2^32.
        uint64_t pictures = src_.videoInfo.pictureCount * (opt_.loops ? opt_.loops : 1);
        if (opt_.minBytes) {
            uint64_t loopBytes = src_.videoLength + src_.audioLength;
            pictures = src_.videoInfo.pictureCount * (opt_.minBytes / (loopBytes ? loopBytes : 1) + 1);
        }
        int64_t half = ticksAt(static_cast<int64_t>(pictures / 2 + opt_.startPicture), vNum_, vDen_);
        // Placing the middle at 2^32 makes bit 32 of the timestamps change about halfway. With
        // 1000 pictures of 3003 ticks from picture 0, half is 1501500 and the start 4293465796.
        startPts_ = (kLow32Span - static_cast<uint64_t>(half)) % kPtsModulus;
    }
    rep_->startPts = startPts_;
    rep_->videoTicksNum = vNum_;
    rep_->videoTicksDen = vDen_;
    // Kept as a fraction so that rounding does not add up over many frames: 1152 samples at 48000
    // Hz make exactly 2160 ticks, but at 44100 Hz about 2351.02.
    rep_->audioTicksNum = 90000ull * src_.audioInfo.samplesPerFrame;
    rep_->audioTicksDen = src_.audioInfo.sampleRate;
    rep_->sourceAudioFrames = src_.audioInfo.frames.size();
}

// Compares bit 32 with that of the first timestamp noted and records the natural chunk being
// filled when it first differs. Later changes are ignored, and the number does not count a part
// header or inserted chunks.
void Packer::notePts(uint64_t pts)
{
    if (!havePts_) {
        havePts_ = true;
        firstPtsHigh_ = pts >> 32;
    } else if ((pts >> 32) != firstPtsHigh_ && rep_->wrapChunk < 0) {
        rep_->wrapChunk = static_cast<int64_t>(natural_);
    }
}

// An empty builder is no error and uses up no chunk number, so callers may flush at any time.
// natural_ has to stay unchanged until deliver() returns, since deliver() matches faults against
// it; the next span then starts where this one's video ended.
bool Packer::flushChunk()
{
    if (builder_.empty())
        return true;
    builder_.finish(chunk_.get());
    span_.videoTo = videoPos_;
    ChunkSpan done = span_;
    bool ok = deliver(chunk_.get(), done);
    ++natural_;
    span_ = ChunkSpan{};
    span_.videoFrom = span_.videoTo = videoPos_;
    return ok;
}

bool Packer::ensureRoom(size_t records, size_t bytes)
{
    if (builder_.recordCount() + records <= builder_.maxRecords() &&
        builder_.room() + kRecordEntrySize >= bytes + kRecordEntrySize * records)
        return true;
    return flushChunk();
}

bool Packer::emit(uint8_t type, uint8_t subtype, const uint8_t *body, size_t size, bool splittable, int restSubtype)
{
    while (!builder_.fits(size)) {
        size_t room = builder_.room();
        bool tooBigForAnyChunk = size > kChunkSize - kChunkHeadSize - kRecordEntrySize;
        // A 16-byte piece of a DTivo audio record would read as a Standalone recorder's
        // separate PES header record: no piece of an audio record is 16 bytes long.
        if (type == kAudioType && room == kStandalonePesLength)
            --room;
        if (type == kAudioType && room > 0 && size - room == kStandalonePesLength)
            --room;
        // A record's leading PES header is never cut, nor the headers that open it.
        if (countVideo_ && room <= videoUncut_)
            room = 0;
        if ((splittable || tooBigForAnyChunk) && room > 0) {
            if (!builder_.add(makeRecordEntry(static_cast<uint32_t>(room), type, subtype), body, room))
                return false;
            if (countVideo_)
                countVideo(room);
            body += room;
            size -= room;
            videoUncut_ = 0;
            if (restSubtype >= 0)
                subtype = static_cast<uint8_t>(restSubtype);
        }
        if (!flushChunk())
            return false;
    }
    if (!builder_.add(makeRecordEntry(static_cast<uint32_t>(size), type, subtype), body, size))
        return false;
    if (countVideo_)
        countVideo(size);
    return true;
}

// Uses up the pending PES header bytes first and counts the remainder as video: with 16 pending, a
// 100-byte record adds 84 to videoPos_.
void Packer::countVideo(size_t recordBytes)
{
    size_t header = videoPesLeft_ < recordBytes ? videoPesLeft_ : recordBytes;
    videoPesLeft_ -= header;
    videoPos_ += recordBytes - header;
}

bool Packer::emitVideo(uint8_t subtype, const VideoUnit &unit, bool splittable, const uint8_t *pes, size_t uncut,
                       int restSubtype)
{
    const uint8_t *body = src_.video + unit.offset;
    size_t size = unit.length;
    if (pes) {
        videoBody_.assign(pes, pes + kVideoPesLength);
        videoBody_.insert(videoBody_.end(), body, body + size);
        body = videoBody_.data();
        size = videoBody_.size();
        videoPesLeft_ = kVideoPesLength;
    }
    videoUncut_ = (pes ? kVideoPesLength : 0) + uncut;
    countVideo_ = true;
    bool ok = emit(kVideoType, subtype, body, size, splittable, restSubtype);
    countVideo_ = false;
    return ok;
}

bool Packer::emitHeaderOnly(uint8_t type, uint8_t subtype, uint8_t d0, uint8_t d1)
{
    if (!builder_.fits(0) && !flushChunk())
        return false;
    return builder_.addHeaderOnly(makeHeaderOnlyEntry(type, subtype, d0, d1));
}

bool Packer::cutAudioHere() const
{
    // Waits until room() is down to three quarters of the chunk size, so that the chunk carries
    // something before it is ended early. The flush that follows moves natural_ on, so a listed
    // chunk is cut once.
    if (builder_.room() > kChunkSize * 3 / 4)
        return false;
    for (uint64_t k : opt_.cutAudioAt)
        if (k == natural_)
            return true;
    return false;
}

bool Packer::emitAudioFrame()
{
    const AudioEsInfo &ai = src_.audioInfo;
    // The audio source repeats as often as needed while audioIndex_ keeps growing, so times run on
    // without a jump at the seam. With 100 frames, index 250 sends frame 50 at the time of frame
    // 250.
    const AudioFrame &frame = ai.frames[audioIndex_ % ai.frames.size()];
    int64_t t = audioT0_ + ticksAt(static_cast<int64_t>(audioIndex_), rep_->audioTicksNum, rep_->audioTicksDen);
    uint64_t pts = wrapPts(startPts_, t);
    size_t length = frame.length;
    // The packet length written below uses the shortened size, so the packet agrees with itself
    // and just the frame is incomplete: 768 bytes with a count of 100 become 668.
    for (const Fault &f : opt_.faults)
        if (f.kind == FaultKind::ShortAudio && f.at == audioIndex_)
            length = f.count < length ? length - static_cast<size_t>(f.count) : 0;
    const uint8_t *data = src_.audio + frame.offset;
    const bool ac3 = ai.codec == AudioCodec::Ac3;

    // Which frames each chunk carries, for the hole reports; `headerHere` when the
    // frame's PES header lies in the chunk being filled.
    auto noteAudio = [this](uint64_t index, int64_t frameT, bool headerHere) {
        // Calling this twice for one frame in the same chunk changes nothing more, since just the
        // first frame sets audioFrom and the first header sets firstAudioT. A frame divided
        // between chunks is counted in both.
        if (!span_.haveAudio) {
            span_.haveAudio = true;
            span_.audioFrom = index;
        }
        span_.audioTo = index + 1;
        if (headerHere && !span_.haveAudioStart) {
            span_.haveAudioStart = true;
            span_.firstAudioT = frameT;
        }
    };

    bool ok;
    if (opt_.layout == Layout::DTivo || opt_.layout == Layout::Series2Embedded) {
        const bool series2 = opt_.layout == Layout::Series2Embedded;
        size_t head = ac3 ? kAc3PesLength : series2 ? kStandalonePesLength : kDTivoMpegHeaderLength;
        size_t pad = ac3 && opt_.ac3Pad ? kAc3PadLength : 0;
        body_.assign(head + length + pad, 0);
        if (ac3)
            writeAc3Pes(body_.data(), pts, length + pad);
        else if (series2)
            writeStandaloneAudioPes(body_.data(), pts, length);
        else
            writeMpeg1AudioHeader(body_.data(), pts, length);
        std::memcpy(body_.data() + head, data, length);
        if (!builder_.fits(body_.size()) && !opt_.splitAudio && !flushChunk())
            return false;
        bool cut = cutAudioHere() && builder_.fits(body_.size());
        if (cut) {
            // Half the packet ends this chunk (neither piece 16 bytes long, as above).
            size_t half = body_.size() / 2;
            // A 32-byte packet would give 16 and 16, so half moves on to 17, leaving 15.
            while (half + 1 < body_.size() &&
                   (half == kStandalonePesLength || body_.size() - half == kStandalonePesLength))
                ++half;
            if (!builder_.add(
                    makeRecordEntry(static_cast<uint32_t>(half), kAudioType, ac3 ? kAudioAc3Subtype : kAudioPesSubtype),
                    body_.data(), half))
                return false;
            // Noted before the flush, because flushChunk() hands span_ over and starts a new one.
            noteAudio(audioIndex_, t, true);
            if (!flushChunk())
                return false;
            body_.erase(body_.begin(), body_.begin() + static_cast<long>(half));
        }
        // Worked out before emit(), which may flush: the frame then has to be noted for the chunk
        // where it begins and, after emit(), for the one where it ends. The header counts for the
        // first of them.
        bool splitting = !builder_.fits(body_.size()) && builder_.room() > 0;
        if (splitting)
            noteAudio(audioIndex_, t, true);
        ok = emit(kAudioType, ac3 ? kAudioAc3Subtype : kAudioPesSubtype, body_.data(), body_.size(), opt_.splitAudio);
        noteAudio(audioIndex_, t, !splitting && !cut);
    } else {
        // A Standalone recorder files the first 16 bytes of each audio packet as a record
        // of their own: the whole MPEG-2 PES header of Layer II, or AC-3's 14-byte header
        // and the frame's first two bytes. The rest of the packet is the next record.
        size_t head = ac3 ? kAc3PesLength : kStandalonePesLength;
        body_.resize(head + length);
        if (ac3)
            writeAc3Pes(body_.data(), pts, length);
        else
            writeStandaloneAudioPes(body_.data(), pts, length);
        std::memcpy(body_.data() + head, data, length);
        const size_t rest = body_.size() - kStandalonePesLength;
        // Both stay in one chunk unless splitting is asked for; then a chunk may end
        // between them.
        if (!opt_.splitAudio && !ensureRoom(2, body_.size()))
            return false;
        if (!builder_.fits(kStandalonePesLength) && !flushChunk())
            return false;
        if (!builder_.add(makeRecordEntry(kStandalonePesLength, kAudioType, kAudioPesSubtype), body_.data(),
                          kStandalonePesLength))
            return false;
        noteAudio(audioIndex_, t, true);
        if (cutAudioHere() && !flushChunk())
            return false;
        // Decided before the record goes out. If the chunk was just flushed or has no room for the
        // rest, the frame continues in the next chunk and is noted there too, without a header.
        bool straddle = builder_.empty() || !builder_.fits(rest);
        ok = emit(kAudioType, kAudioFrameSubtype, body_.data() + kStandalonePesLength, rest, false);
        if (straddle)
            noteAudio(audioIndex_, t, false);
    }
    notePts(pts);
    ++audioIndex_;
    ++rep_->audioFrames;
    return ok;
}

// Sends the frames whose time lies before key, so one due exactly at key waits for a later call.
// After the last picture, run() passes INT64_MAX and videoEndT_ becomes the limit: longer audio
// stops there, and shorter audio repeats to fill up.
bool Packer::emitAudioUpTo(int64_t key)
{
    while (true) {
        int64_t t = audioT0_ + ticksAt(static_cast<int64_t>(audioIndex_), rep_->audioTicksNum, rep_->audioTicksDen);
        if (t >= key)
            return true;
        if (videoDone_ && t >= videoEndT_)
            return true;
        if (!emitAudioFrame())
            return false;
    }
}

bool Packer::emitPictureGroup(size_t pictureUnit, int64_t displayIndex)
{
    const VideoEsInfo &vi = src_.videoInfo;
    const VideoUnit &pic = vi.units[pictureUnit];
    int64_t t = ticksAt(displayIndex, vNum_, vDen_);
    uint64_t pts = wrapPts(startPts_, t);

    // The headers that precede the picture in the stream: sequence headers first, then
    // the picture's PES header, then GOP headers. On Series 2 the PES header leads the
    // first sequence-header record instead, or the picture's record when there is none.
    size_t first = pictureUnit;
    while (first > 0 && vi.units[first - 1].kind != VideoUnitKind::Picture)
        --first;
    uint8_t pes[kVideoPesLength];
    writeVideoPes(pes, pts);
    const uint8_t *leadingPes = isSeries2(opt_.layout) ? pes : nullptr;
    // Or the headers and the picture are one record (the units lie back to back).
    const bool oneRecord =
        opt_.seqWithPicture && first < pictureUnit && vi.units[first].kind == VideoUnitKind::Sequence;

    for (size_t u = first; u < pictureUnit; ++u) {
        const VideoUnit &unit = vi.units[u];
        if (unit.kind != VideoUnitKind::Sequence)
            continue;
        if (!seqSeen_) {
            seqSeen_ = true;
            rep_->firstSeqVideoOffset = videoPos_;
        }
        if (oneRecord)
            break;
        if (!emitVideo(kVideoSeqSubtype, unit, false, leadingPes))
            return false;
        leadingPes = nullptr;
    }
    if (!isSeries2(opt_.layout) && !emit(kVideoType, kVideoPesSubtype, pes, sizeof pes, false))
        return false;
    notePts(pts);
    if (seqSeen_ && !rep_->haveFirstVidPts) {
        rep_->haveFirstVidPts = true;
        rep_->firstVidPts = pts;
    }
    if (opt_.otherRecords && !emitHeaderOnly(kClosedCaptionType, kCaptionSubtype, kNullCaption, kNullCaption))
        return false;
    if (oneRecord) {
        // Cut at a chunk end, the record goes on as the picture's own: only the first
        // piece opens with the sequence header. The headers and the picture's start code
        // stay in that piece.
        VideoUnit group = vi.units[first];
        group.length = pic.offset + pic.length - group.offset;
        const size_t uncut = pic.offset - group.offset + 4;
        if (!emitVideo(kVideoSeqSubtype, group, true, pes, uncut, pictureSubtype(pic.pictureType)))
            return false;
    }
    for (size_t u = first; u < pictureUnit; ++u) {
        const VideoUnit &unit = vi.units[u];
        if (unit.kind != VideoUnitKind::Gop)
            continue;
        if (!oneRecord && !emitVideo(kVideoGopSubtype, unit, false))
            return false;
        if (opt_.otherRecords) {
            uint8_t data[kDataServiceBody] = {};
            if (!emitHeaderOnly(kXdsType, kCaptionSubtype, kNullCaption, kNullCaption))
                return false;
            if (!emit(kDataServiceType, 1, data, sizeof data, false))
                return false;
        }
    }
    if (!oneRecord && !emitVideo(pictureSubtype(pic.pictureType), pic, true, leadingPes))
        return false;
    ++rep_->pictures;
    int64_t end = ticksAt(displayIndex + 1, vNum_, vDen_);
    if (end > videoEndT_)
        videoEndT_ = end;
    return true;
}

bool Packer::packVideoUnits()
{
    const VideoEsInfo &vi = src_.videoInfo;
    const int64_t loopPictures = static_cast<int64_t>(vi.pictureCount);
    int64_t decodeIndex = 0; // pictures so far in decoding order, skipped ones included

    for (uint64_t loop = 0;; ++loop) {
        if (!opt_.minBytes && loop >= (opt_.loops ? opt_.loops : 1))
            break;
        // Each pass shows after the one before: display indexes go on.
        const int64_t loopBase = static_cast<int64_t>(loop) * loopPictures;
        for (size_t u = 0; u < vi.units.size(); ++u) {
            const VideoUnit &unit = vi.units[u];
            if (unit.kind != VideoUnitKind::Picture) {
                // Stops just before a sequence header, so the video ends with a complete picture.
                // The size test counts finished natural chunks; a part header, inserted chunks and
                // the chunk being filled are left out.
                if (opt_.minBytes && rep_->pictures > 0 && unit.kind == VideoUnitKind::Sequence &&
                    natural_ * kChunkSize >= opt_.minBytes) {
                    rep_->loops = loop + 1;
                    return true;
                }
                continue;
            }
            int64_t display = loopBase + unit.displayIndex;
            // With B pictures the first decoding time is one picture before t = 0, for example
            // -3003 ticks, so that a picture is sent ahead of its display.
            int64_t dts = ticksAt(decodeIndex - reorder_, vNum_, vDen_);
            ++decodeIndex;
            // Skipping applies to the first pass. Skipped pictures have already advanced
            // decodeIndex, so the remaining ones keep their times.
            if (loop == 0 && static_cast<size_t>(decodeIndex - 1) < opt_.startPicture)
                continue;
            if (rep_->pictures == 0) {
                size_t first = u;
                while (first > 0 && vi.units[first - 1].kind != VideoUnitKind::Picture)
                    --first;
                rep_->firstPictureSourceOffset = vi.units[first].offset;
            }
            if (!audioTimeSet_) {
                // Audio frame 0 goes with the first picture packed, not with source picture 0:
                // display index 10 at 3003 ticks and a lead of 4500 give 25530.
                audioT0_ = ticksAt(display, vNum_, vDen_) - opt_.audioLeadTicks;
                audioTimeSet_ = true;
                rep_->audioStartPts = wrapPts(startPts_, audioT0_);
            }
            if (!emitAudioUpTo(dts))
                return false;
            if (!emitPictureGroup(u, display))
                return false;
        }
        rep_->loops = loop + 1;
    }
    return true;
}

bool Packer::writeOut(const uint8_t *chunk)
{
    if (!sink_->writeChunk(chunk))
        return false;
    // Counted after success, so before a write chunksWritten is the index the next chunk will get;
    // the outputChunk values rest on this.
    ++rep_->chunksWritten;
    rep_->bytesWritten += kChunkSize;
    return true;
}

// Runs once for each natural chunk, in this order: move timestamps, save copies, drop the chunk if
// it lies in a hole, write inserted chunks, write the chunk itself, write duplicates. A false
// return means that the sink refused a chunk; a dropped chunk returns true.
bool Packer::deliver(const uint8_t *chunk, const ChunkSpan &span)
{
    const uint64_t k = natural_;
    int64_t videoShift = 0, audioShift = 0;
    for (const Fault &f : opt_.faults) {
        // A move lasts from chunk at to the end, and moves add up: a long hole of 1000 ms at chunk
        // 5 and a back jump of 400 ms at chunk 8 give 90000 ticks for chunks 5 to 7 and 54000 from
        // 8 on.
        if (k < f.at)
            continue;
        const int64_t ticks = static_cast<int64_t>(f.ms) * 90;
        if (f.kind == FaultKind::LongHole || f.kind == FaultKind::BackJump) {
            videoShift += f.kind == FaultKind::LongHole ? ticks : -ticks;
            audioShift += f.kind == FaultKind::LongHole ? ticks : -ticks;
        } else if (f.kind == FaultKind::AudioJump) {
            audioShift += ticks;
        }
    }
    if (videoShift != 0 || audioShift != 0) {
        std::memcpy(shifted_.get(), chunk, kChunkSize);
        shiftTimestamps(shifted_.get(), opt_, videoShift, audioShift);
        chunk = shifted_.get();
    }
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        // Saved after the timestamp move and before the hole test, so the tail repeats the first
        // count chunks even when a hole drops them from the output.
        if (f.kind == FaultKind::StaleTail && k < f.count)
            tailCopies_[i].emplace_back(chunk, chunk + kChunkSize);
    }
    bool inHole = false;
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        if (f.kind == FaultKind::Hole && k >= f.at && k < f.at + f.count) {
            inHole = true;
            FaultReport &r = rep_->faults[i];
            if (!faultDone_[i]) {
                faultDone_[i] = true;
                r.videoFrom = span.videoFrom;
                // Without audio in the first dropped chunk this starts at the largest value, so
                // that a later one can lower it. Chunks with frames 40 to 43 and 43 to 47 give 40
                // and 48.
                r.audioFrameFrom = span.haveAudio ? span.audioFrom : ~0ull;
                r.audioFrameTo = 0;
            }
            r.videoTo = span.videoTo;
            if (span.haveAudio) {
                if (span.audioFrom < r.audioFrameFrom)
                    r.audioFrameFrom = span.audioFrom;
                if (span.audioTo > r.audioFrameTo)
                    r.audioFrameTo = span.audioTo;
            }
            // Provisional: the chunk after the hole overwrites it with its own index. If packing
            // ends inside the hole, the count written so far remains.
            r.outputChunk = rep_->chunksWritten;
        }
    }
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        if (f.kind == FaultKind::OutOfSequence && f.from == k) {
            oosCopies_[i].assign(chunk, chunk + kChunkSize);
            oosCopyT_[i] = span.firstAudioT;
        }
    }
    if (inHole)
        return true;

    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        if (f.at != k)
            continue;
        FaultReport &r = rep_->faults[i];
        switch (f.kind) {
        case FaultKind::OutOfSequence:
            if (oosCopies_[i].empty())
                break;
            r.outputChunk = rep_->chunksWritten;
            r.audioPtsDistance = static_cast<uint64_t>(span.firstAudioT - oosCopyT_[i]);
            faultDone_[i] = true;
            if (!writeOut(oosCopies_[i].data()))
                return false;
            break;
        case FaultKind::BadCount:
        case FaultKind::BadCountHigh:
        case FaultKind::BadSize: {
            // The damaged chunk is an extra one: it goes out ahead of the intact chunk, which
            // follows below. scratch_ can be shared because its content has gone to the sink
            // before the next use.
            uint8_t *bad = scratch_.get();
            std::memcpy(bad, chunk, kChunkSize);
            if (f.kind == FaultKind::BadCount) {
                bad[0] = bad[1] = 0;
            } else if (f.kind == FaultKind::BadCountHigh) {
                // Raises the high byte of a two-byte count: a low byte of 40 then reads as 40 +
                // 1280 = 1320 records.
                bad[1] = 5;
            } else {
                // The first record with a body claims the largest size there is.
                unsigned n = opt_.chunkHead == ChunkHead::Older ? bad[0] : bad[0] + 256u * bad[1];
                for (unsigned e = 0; e < n; ++e) {
                    uint8_t *entry = bad + kChunkHeadSize + kRecordEntrySize * e;
                    bool headerOnly = entry[3] >= 1 && entry[3] <= 5 && (entry[0] & 0x80);
                    if (headerOnly)
                        continue;
                    // Gives size 0x7FFFF, or 524287. The top bit stays clear because with it a
                    // type from 1 to 5 would read as a record without a body; the low nibble keeps
                    // the subtype.
                    entry[0] = 0x7F;
                    entry[1] = 0xFF;
                    entry[2] = static_cast<uint8_t>(0xF0 | (entry[2] & 0x0F));
                    break;
                }
            }
            r.outputChunk = rep_->chunksWritten;
            faultDone_[i] = true;
            if (!writeOut(bad))
                return false;
            break;
        }
        case FaultKind::Stray: {
            uint8_t *stray = scratch_.get();
            std::memcpy(stray, chunk, kChunkSize);
            stray[3] ^= 0xFF; // a head of its own: no repeat of the chunk it precedes
            const int64_t ticks = static_cast<int64_t>(f.ms) * 90;
            shiftTimestamps(stray, opt_, ticks, ticks);
            r.outputChunk = rep_->chunksWritten;
            faultDone_[i] = true;
            if (!writeOut(stray))
                return false;
            break;
        }
        default:
            break;
        }
    }
    uint64_t self = rep_->chunksWritten;
    if (!writeOut(chunk))
        return false;
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        if (f.kind == FaultKind::Duplicate && f.at == k) {
            rep_->faults[i].outputChunk = rep_->chunksWritten;
            faultDone_[i] = true;
            if (!writeOut(chunk))
                return false;
        }
        // The chunk after a hole.
        if (f.kind == FaultKind::Hole && k == f.at + f.count)
            rep_->faults[i].outputChunk = self;
        // The first chunk on the moved timeline.
        if ((f.kind == FaultKind::LongHole || f.kind == FaultKind::AudioJump || f.kind == FaultKind::BackJump) &&
            f.at == k) {
            rep_->faults[i].outputChunk = self;
            faultDone_[i] = true;
        }
    }
    return true;
}

int Packer::run(std::string *error)
{
    *rep_ = SynthReport{};
    rep_->layout = opt_.layout;
    rep_->codec = src_.audioInfo.codec;
    rep_->partHeader = opt_.partHeader;
    if (!validate(error))
        return -1;
    planTimes();
    // This list and the four below run parallel to opt_.faults; deliver() uses one index for them
    // all.
    rep_->faults.resize(opt_.faults.size());
    for (size_t i = 0; i < opt_.faults.size(); ++i)
        rep_->faults[i].fault = opt_.faults[i];
    oosCopies_.resize(opt_.faults.size());
    oosCopyT_.resize(opt_.faults.size());
    faultDone_.assign(opt_.faults.size(), false);
    tailCopies_.resize(opt_.faults.size());

    bool ok = true;
    // Goes through writeOut() and not deliver(), so it takes output index 0 while natural chunk
    // numbers still start at 0 behind it.
    if (opt_.partHeader) {
        uint8_t *header = scratch_.get();
        std::memset(header, 0, kChunkSize);
        std::memcpy(header, kPartHeaderId, sizeof kPartHeaderId);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = static_cast<uint8_t>(kPartHeaderVersion >> (24 - 8 * i));
            header[8 + i] = static_cast<uint8_t>(kChunkSize >> (24 - 8 * i));
        }
        ok = writeOut(header);
    }
    ok = ok && packVideoUnits();
    // Has to be set before the call below, whose key of INT64_MAX alone would set no end to the
    // repeating audio.
    videoDone_ = true;
    if (ok)
        ok = emitAudioUpTo(INT64_MAX);
    if (ok)
        ok = flushChunk();
    for (size_t i = 0; ok && i < opt_.faults.size(); ++i) {
        const Fault &f = opt_.faults[i];
        if (f.kind != FaultKind::StaleTail || tailCopies_[i].size() < f.count)
            continue;
        rep_->faults[i].outputChunk = rep_->chunksWritten;
        faultDone_[i] = true;
        const int64_t ticks = static_cast<int64_t>(f.ms) * 90;
        for (std::vector<uint8_t> &copy : tailCopies_[i]) {
            shiftTimestamps(copy.data(), opt_, ticks, ticks);
            ok = ok && writeOut(copy.data());
        }
        tailCopies_[i].clear();
    }
    if (!ok) {
        *error = "writing the stream failed";
        return -1;
    }
    rep_->naturalChunks = natural_;
    rep_->videoBytes = videoPos_;
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        if (opt_.faults[i].kind == FaultKind::ShortAudio) {
            if (opt_.faults[i].at >= rep_->audioFrames) {
                *error = "a short audio frame lies beyond the audio packed";
                return -1;
            }
            rep_->faults[i].outputChunk = 0;
            continue;
        }
        if (!faultDone_[i]) {
            *error = "a fault lies beyond the chunks made (" + std::to_string(natural_) + ")";
            return -1;
        }
    }
    return 0;
}

} // namespace

// Floors the same fraction as the packer, so it gives the timestamp frame i was packed with: at
// 2160 ticks a frame, frame 3 lies 6480 after the start. Moves made by faults are not included.
uint64_t SynthReport::audioFramePts(uint64_t i) const
{
    uint64_t t = i * audioTicksNum / audioTicksDen;
    return (audioStartPts + t) % kPtsModulus;
}

int prepareSources(const uint8_t *video, size_t videoLength, const uint8_t *audio, size_t audioLength, Sources *sources,
                   std::string *error)
{
    // Just the pointers are kept, so both buffers must stay alive as long as sources is used for
    // packing.
    sources->video = video;
    sources->videoLength = videoLength;
    sources->audio = audio;
    sources->audioLength = audioLength;
    if (!scanVideoEs(video, videoLength, &sources->videoInfo)) {
        *error = "the video is not an MPEG-2 video elementary stream with pictures";
        return -1;
    }
    if (!scanAudioEs(audio, audioLength, &sources->audioInfo)) {
        *error = "the audio is neither MPEG-1 Layer II nor AC-3";
        return -1;
    }
    return 0;
}

int synthesize(const SynthOptions &options, const Sources &sources, ChunkSink *sink, SynthReport *report,
               std::string *error)
{
    Packer packer(options, sources, sink, report);
    return packer.run(error);
}

} // namespace tysynth
