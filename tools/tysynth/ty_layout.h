// The ty chunk layout as a recorder writes it: whole 131072-byte chunks, each a record
// count, a table of 16-byte record entries and the record bodies back to back.
// This is the writer's side of the format, kept apart from the demultiplexer's reader
// on purpose: a test stream made from the reader's own constants could not catch a
// fault in them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tysynth {

constexpr size_t kChunkSize = 131072;
constexpr size_t kChunkHeadSize = 4;
constexpr size_t kRecordEntrySize = 16;
// A recorder keeps the count well below the 1280 at which a chunk reads as bad.
constexpr unsigned kMaxRecordsPerChunk = 1000;
constexpr uint32_t kMaxRecordSize = 0xFFFFF; // 20 bits of size

// The forms of the chunk head. Plain: the record count (LE16) and two zero bytes.
// Indexed: the count, then the index of the chunk's first sequence-header record OR
// 0x8000 (LE16; 0xFFFF when there is none). Older: as early recorder software wrote it,
// byte 0 alone the count, byte 1 that index (0xFF when none), bytes 2 and 3 zero.
enum class ChunkHead { Plain, Indexed, Older };
constexpr unsigned kSeqIndexMark = 0x8000;
constexpr unsigned kNoSeqIndex = 0xFFFF;
constexpr uint8_t kOlderNoSeqIndex = 0xFF;
constexpr unsigned kOlderMaxRecords = 255; // one byte of count

// The part header chunk that opens each part of a recording.
constexpr uint8_t kPartHeaderId[4] = {0xF5, 0x46, 0x7A, 0xBD};
constexpr uint32_t kPartHeaderVersion = 2;

// Record types.
constexpr uint8_t kVideoType = 0xE0;
constexpr uint8_t kAudioType = 0xC0;
constexpr uint8_t kClosedCaptionType = 0x01; // header-only: two caption bytes in the size bits
constexpr uint8_t kXdsType = 0x02;           // header-only, like captions
constexpr uint8_t kDataServiceType = 0x03;   // carries a small body

// Video subtypes.
constexpr uint8_t kVideoPesSubtype = 0x6; // 16-byte PES header with the picture's PTS
constexpr uint8_t kVideoSeqSubtype = 0x7; // starts with the 00 00 01 B3 sequence header
constexpr uint8_t kVideoIFrameSubtype = 0x8;
constexpr uint8_t kVideoPFrameSubtype = 0xA;
constexpr uint8_t kVideoBFrameSubtype = 0xB;
constexpr uint8_t kVideoGopSubtype = 0xC;

// Audio subtypes. MPEG audio with a PES header is subtype 3 on both kinds of recorder:
// on a DTivo the record holds the MPEG-1 packet header and the frame, on a Standalone it
// holds only the first 16 bytes (the MPEG-2 PES header) and the rest follows as subtype
// 2. Readers tell the two apart by the header itself.
constexpr uint8_t kAudioFrameSubtype = 0x2; // Standalone: the packet after its first 16 bytes
constexpr uint8_t kAudioPesSubtype = 0x3;   // MPEG audio PES header (and frame on DTivo)
constexpr uint8_t kAudioAc3Subtype = 0x9;   // AC-3 with its PES header (DTivo)

constexpr uint8_t kCaptionSubtype = 0x2;

// Bytes from an audio PES start code to the frame it carries.
constexpr size_t kDTivoMpegHeaderLength = 11; // MPEG-1 packet header
constexpr size_t kStandalonePesLength = 16;   // MPEG-2 PES header, two stuffing bytes
constexpr size_t kAc3PesLength = 14;          // MPEG-2 PES header of private stream 1
constexpr size_t kVideoPesLength = 16;
// AC-3 records of some recorders carry two pad bytes after the frame.
constexpr size_t kAc3PadLength = 2;

// The 16 bytes of one record entry: 20 bits of size, 4 of subtype, 8 of type; bytes 4
// to 15 are left zero, since no reader of ours needs them. For the header-only kinds
// (types 1 to 5 with bit 7 of byte 0 set) the remaining 19 size bits carry the record's
// data instead of a size.
struct RecordEntry {
    uint8_t bytes[kRecordEntrySize];
};

RecordEntry makeRecordEntry(uint32_t size, uint8_t type, uint8_t subtype);
RecordEntry makeHeaderOnlyEntry(uint8_t type, uint8_t subtype, uint8_t data0, uint8_t data1);

} // namespace tysynth
