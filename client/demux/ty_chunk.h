// The layout of a ty chunk and its record table, and the one rule by which every walk
// finds the record bodies. Nothing else in the demultiplexer knows these offsets.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kTyChunkSize = 131072;

constexpr size_t kChunkHeadSize = 4;      // record count (LE16) + two uninterpreted bytes
constexpr size_t kRecordEntrySize = 16;   // one TyRecord in the table
constexpr unsigned kMaxCountHighByte = 4; // a count whose high byte is above this is bad
constexpr int kCheckedRecords = 100;      // only this many sizes are validated and dumped

// Record types and the shapes the demultiplexer acts on.
constexpr unsigned kVideoRecord = 0xE0;
constexpr unsigned kAudioRecord = 0xC0;
constexpr unsigned kSeqStartSubtype = 7; // video: body holds 00 00 01 B3 in its first 8 bytes
constexpr unsigned kVideoPesSubtype = 6; // video, 16 bytes: a PES header with a PTS
constexpr unsigned kGopSubtype = 0xC;    // video: opens with a GOP header
constexpr unsigned kAudioPesSubtype = 3; // audio, 16 bytes: Standalone's separate PES header
constexpr unsigned kPesRecordSize = 16;

// Bytes from an audio PES start code to the frame sync.
constexpr int kDTivoPesHeaderLength = 11;
constexpr int kStandalonePesHeaderLength = 16;
constexpr int kAc3PesHeaderLength = 14;
// Some recorders follow an AC-3 frame in its record with two pad bytes, which are no audio.
constexpr size_t kAc3PadBytes = 2;

// The usual head: bytes 0-1 the record count (LE16), bytes 2-3 the index of the chunk's
// sequence-header record OR 0x8000 (0xFFFF for none), so byte 3's top bit is set. Early
// recorder software wrote an older head: byte 0 alone the count, byte 1 that index (0xFF
// for none), byte 3's top bit clear. A chunk is read by the older head only when the usual
// reading rejects it (or counts 256 records or more that do not all fit) and the older
// one fits it, index and all (ty_chunk.cpp).
constexpr unsigned char kUsualHeadMark = 0x80; // in byte 3
constexpr unsigned kOlderHeadNoSeq = 0xFF;

inline unsigned usualRecordCount(const unsigned char *chunk)
{
    return chunk[0] + 256u * chunk[1];
}

// The record table fits the chunk read with n records: 4 + 16n plus the sizes of the
// first `summed` entries that have a body is at most 131072. *total gets that sum. Only
// entries within the first `length` bytes are read (a part of a chunk sums fewer).
bool recordTableFits(const unsigned char *chunk, unsigned n, unsigned summed, long *total,
                     size_t length = kTyChunkSize);
// The chunk, of which `length` bytes are at hand, is to be read by the older head.
bool hasOlderChunkHead(const unsigned char *chunk, size_t length = kTyChunkSize);
// Record count by the head the chunk carries.
unsigned chunkRecordCount(const unsigned char *chunk, size_t length = kTyChunkSize);

inline unsigned recordSize(const unsigned char *entry)
{
    return entry[0] * 4096u + entry[1] * 16u + (entry[2] >> 4);
}

inline unsigned recordSubtype(const unsigned char *entry)
{
    return entry[2] & 0x0F;
}
inline unsigned recordType(const unsigned char *entry)
{
    return entry[3];
}

// Types 1 to 5 are "other" records; for them bit 7 of byte 0 means "no body in the chunk".
inline bool isOtherRecordType(unsigned type)
{
    return type >= 1 && type <= 5;
}
inline bool recordHeaderOnly(const unsigned char *entry)
{
    return isOtherRecordType(recordType(entry)) && (entry[0] & 0x80) != 0;
}

// One entry of the record table as a walk sees it.
struct TyRecordView {
    int index;                  // position in the table, from 0
    const unsigned char *entry; // the 16 table bytes
    unsigned size;              // body size claimed by the entry
    unsigned type;
    unsigned subtype;
    bool headerOnly;           // type 1..5 with bit 7 of byte 0 set: no body
    size_t offset;             // chunk offset of the body (the walk cursor); may lie past the end
    const unsigned char *body; // chunk + offset, or nullptr when offset is past the end
    size_t available;          // body bytes inside the chunk: min(size, chunk end - offset)
    size_t toChunkEnd;         // bytes from the body to the chunk end (0 past it)
};

// Visits the entries in table order; a body starts at the cursor, which then advances by
// the entry's size (header-only entries leave it). Only the first 100 sizes are ever
// validated, so a later body may claim bytes past the chunk: `available` says how many
// of them really lie inside it, and nothing beyond that may be read.
class RecordWalk {
public:
    explicit RecordWalk(const unsigned char *chunk, size_t chunkLength = kTyChunkSize);
    bool next(TyRecordView &record);
    unsigned count() const { return count_; }
    size_t cursor() const { return cursor_; }

private:
    const unsigned char *chunk_;
    size_t length_;
    unsigned count_;
    unsigned index_ = 0;
    size_t cursor_;
};

// First offset i < 5 (and i + 3 < length) where 00 00 01 C0 or 00 00 01 BD begins, or -1.
int findAudioPesStart(const unsigned char *data, size_t length);

// A master chunk: no records, no media. Tools that save a recording in parts of 512 MiB
// open each part with one.
constexpr unsigned char kMasterChunkHead[12] = {0xF5, 0x46, 0x7A, 0xBD, 0, 0, 0, 2, 0, 2, 0, 0};
inline bool isMasterChunk(const unsigned char *chunk)
{
    for (size_t i = 0; i < sizeof kMasterChunkHead; ++i)
        if (chunk[i] != kMasterChunkHead[i])
            return false;
    return true;
}
