/*
 * Assembles byte-exact test chunks in two stages. The builder's adding calls only queue a table
 * entry with its body; build then lays out head, table and bodies from that queue without changing
 * it, so it can run again after more records are added. The free functions make the MPEG bytes for
 * those bodies. recorderChunk combines them with a builder, and recorderRecording strings its
 * chunks together.
 */
#include "chunk_builder.h"

#include "support/text.h"

#include <cstdio>
#include <cstdlib>

DemuxOptions demuxOptions;

void setEntry(unsigned char *entry, unsigned size, unsigned type, unsigned subtype)
{
    for (int i = 0; i < 16; ++i)
        entry[i] = 0;
    // The size takes 20 bits, high bits first, and shares the third byte with the subtype: size
    // 0x12345 with subtype 6 gives 12 34 56. Higher size bits are dropped.
    entry[0] = static_cast<unsigned char>((size >> 12) & 0xFF);
    entry[1] = static_cast<unsigned char>((size >> 4) & 0xFF);
    entry[2] = static_cast<unsigned char>(((size & 0xF) << 4) | (subtype & 0xF));
    entry[3] = static_cast<unsigned char>(type);
}

ChunkBuilder &ChunkBuilder::add(unsigned type, unsigned subtype, const Bytes &body, long sizeOverride)
{
    Record r;
    unsigned size = sizeOverride >= 0 ? static_cast<unsigned>(sizeOverride) : static_cast<unsigned>(body.size());
    setEntry(r.entry, size, type, subtype);
    r.body = body;
    // Padding with zeros or cutting to the claimed size keeps the next body where a reader of the
    // table expects it.
    r.body.resize(size);
    r.headerOnly = false;
    records_.push_back(r);
    return *this;
}

ChunkBuilder &ChunkBuilder::addHeaderOnly(unsigned type, unsigned size)
{
    Record r;
    // The mask keeps the size out of the top bit, which carries the flag: 0x100 gives 80 10 00.
    setEntry(r.entry, size & 0x7FFFF, type, 0);
    r.entry[0] |= 0x80;
    r.headerOnly = true;
    records_.push_back(r);
    return *this;
}

ChunkBuilder &ChunkBuilder::head(unsigned char b2, unsigned char b3)
{
    head2_ = b2;
    head3_ = b3;
    return *this;
}

ChunkBuilder &ChunkBuilder::count(unsigned n)
{
    countOverride_ = n;
    return *this;
}

Bytes ChunkBuilder::build() const
{
    Bytes chunk(kTyChunkSize, 0);
    unsigned n = countOverride_ >= 0 ? static_cast<unsigned>(countOverride_) : static_cast<unsigned>(records_.size());
    chunk[0] = static_cast<unsigned char>(n & 0xFF);
    chunk[1] = static_cast<unsigned char>(n >> 8);
    chunk[2] = head2_;
    chunk[3] = head3_;
    // Bodies start behind the entries really queued, so a count override changes the head but
    // moves nothing.
    size_t pos = kChunkHeadSize + kRecordEntrySize * records_.size();
    for (size_t i = 0; i < records_.size(); ++i) {
        std::copy(records_[i].entry, records_[i].entry + 16, chunk.begin() + 4 + 16 * i);
        if (records_[i].headerOnly)
            continue;
        for (unsigned char b : records_[i].body) {
            // Only this body stops; later records still get their table entries.
            if (pos >= kTyChunkSize)
                break;
            chunk[pos++] = b;
        }
    }
    return chunk;
}

Bytes pesHeader(unsigned char streamId, uint64_t pts, unsigned char flagsByte7)
{
    Bytes h = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80, flagsByte7, 0x05};
    unsigned char prefix = (flagsByte7 & 0xC0) == 0xC0 ? 0x30 : 0x20;
    // The 33 PTS bits are split 3, 15 and 15, with a marker bit of 1 after each group: 900000
    // becomes 21 00 37 77 41.
    h.push_back(static_cast<unsigned char>(prefix | ((pts >> 29) & 0x0E) | 1));
    h.push_back(static_cast<unsigned char>((pts >> 22) & 0xFF));
    h.push_back(static_cast<unsigned char>(((pts >> 14) & 0xFE) | 1));
    h.push_back(static_cast<unsigned char>((pts >> 7) & 0xFF));
    h.push_back(static_cast<unsigned char>(((pts << 1) & 0xFE) | 1));
    return h;
}

Bytes mpeg1AudioHeader(uint64_t pts)
{
    // The length field before this is fixed at 0x0245, 581 bytes: the five of the PTS plus a
    // 576-byte frame, whatever the caller appends.
    Bytes h = {0x00, 0x00, 0x01, 0xC0, 0x02, 0x45};
    h.push_back(static_cast<unsigned char>(0x20 | ((pts >> 29) & 0x0E) | 1));
    h.push_back(static_cast<unsigned char>((pts >> 22) & 0xFF));
    h.push_back(static_cast<unsigned char>(((pts >> 14) & 0xFE) | 1));
    h.push_back(static_cast<unsigned char>((pts >> 7) & 0xFF));
    h.push_back(static_cast<unsigned char>(((pts << 1) & 0xFE) | 1));
    return h;
}

Bytes layer2Frame(size_t length, unsigned char rateByte, unsigned char second)
{
    Bytes f(length, 0x5A);
    if (length > 0)
        f[0] = 0xFF;
    if (length > 1)
        f[1] = second;
    if (length > 2)
        f[2] = rateByte;
    if (length > 3)
        f[3] = 0x00;
    return f;
}

Bytes ac3Frame(size_t length, unsigned char codeByte)
{
    Bytes f(length, 0x3C);
    const unsigned char head[5] = {0x0B, 0x77, 0x12, 0x34, codeByte};
    for (size_t i = 0; i < 5 && i < length; ++i)
        f[i] = head[i];
    return f;
}

Bytes seqStartBody(size_t lead, size_t length)
{
    // The filler has no zero byte, so no further start code can appear behind the header.
    Bytes b(length, 0x11);
    for (size_t i = 0; i < lead && i < length; ++i)
        b[i] = 0;
    const unsigned char code[8] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14};
    for (size_t i = 0; i < 8 && lead + i < length; ++i)
        b[lead + i] = code[i];
    return b;
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

Bytes filler(size_t length, unsigned char value)
{
    return Bytes(length, value);
}

int countOf(const std::string &haystack, const std::string &needle)
{
    return static_cast<int>(quillontest::countOf(haystack, needle));
}

Bytes recorderChunk(const RecorderChunk &recipe)
{
    ChunkBuilder b;
    b.head(recipe.head2, 0);
    // findFirstVideoPts skips PES records until it has seen a sequence start, so this record has
    // to come first.
    if (recipe.seq)
        b.add(kVideoRecord, kSeqStartSubtype, seqStartBody(0, 200));
    b.add(kVideoRecord, kVideoPesSubtype, concat(pesHeader(0xE0, recipe.videoPts), {0xFF, 0xFF}));
    b.add(kVideoRecord, 0, filler(1000, 0x33));
    uint32_t step = recipe.audioStep != 0 ? recipe.audioStep : recipe.dolby ? 2880 : 2160;
    for (int k = 0; k < recipe.packets; ++k) {
        // Unsigned arithmetic lets the timestamps cross the 32-bit wrap: from 1000 ticks below it,
        // a step of 2160 leads to 1160.
        uint32_t pts = recipe.audioPts + step * static_cast<uint32_t>(k);
        if (recipe.dolby) {
            // A Standalone marker record ahead of the frames, for the one mix that is refused.
            if (recipe.standalone && k == 0)
                b.add(kAudioRecord, kAudioPesSubtype, concat(pesHeader(0xBD, pts), {0xFF, 0xFF}));
            // The 14-byte header puts the AC-3 sync at offset 14, where countAudioHeaders looks
            // for it.
            b.add(kAudioRecord, 0, concat(pesHeader(0xBD, pts), ac3Frame(kAc3FrameLength)));
        } else if (recipe.standalone) {
            // 16-byte MPEG-2 PES header (two stuffing bytes), then the frame on its own.
            Bytes header = pesHeader(0xC0, pts);
            // Five PTS bytes and the stuffing bring the record to 9 + 7 = 16 bytes, the size
            // isStandaloneChunk tests for.
            header[8] = 7;
            header.push_back(0xFF);
            header.push_back(0xFF);
            b.add(kAudioRecord, kAudioPesSubtype, header);
            b.add(kAudioRecord, 0, layer2Frame(kLayer2FrameLength));
        } else {
            b.add(kAudioRecord, 0, concat(mpeg1AudioHeader(pts), layer2Frame(kLayer2FrameLength)));
        }
    }
    return b.build();
}

Bytes recorderRecording(int chunks)
{
    Bytes data;
    for (int i = 0; i < chunks; ++i) {
        RecorderChunk recipe;
        // This byte repeats after 256 chunks, but the timestamps have moved on by then, so the
        // chunks still differ.
        recipe.head2 = static_cast<unsigned char>(i);
        recipe.videoPts = 900000 + 90000 * static_cast<uint32_t>(i);
        recipe.audioPts = recipe.videoPts;
        Bytes chunk = recorderChunk(recipe);
        data.insert(data.end(), chunk.begin(), chunk.end());
    }
    return data;
}
