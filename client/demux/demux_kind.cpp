#include "demux_kind.h"

#include "mpeg_headers.h"

namespace {

// Both second bytes mark MPEG-1 Layer II; they differ only in the bit that says whether a CRC
// follows. Two bytes are read unchecked, so callers bound p first.
bool isLayer2Sync(const unsigned char *p)
{
    return p[0] == 0xFF && (p[1] == 0xFD || p[1] == 0xFC);
}

// MPEG audio: 00 00 01 C0, and the Layer II sync H bytes on.
template <size_t H>
bool findLayer2Frame(const unsigned char *data, size_t length, size_t *pesOffset, size_t *syncOffset)
{
    // The sync test reads up to p + H + 1. With H = 11, a 12-byte buffer is never entered and a
    // 13-byte one is tried at p = 0 only. Adding on the left avoids the wrap of length - H on
    // short input.
    for (size_t p = 0; p + H + 1 < length; ++p) {
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1 && data[p + 3] == 0xC0 && isLayer2Sync(data + p + H)) {
            *pesOffset = p;
            *syncOffset = p + H;
            return true;
        }
    }
    return false;
}

// Dolby Digital: 00 00 01 BD, and the AC-3 sync 0B 77 right after the 14-byte header.
bool findAc3Frame(const unsigned char *data, size_t length, size_t *pesOffset, size_t *syncOffset)
{
    for (size_t p = 0; p + 16 < length; ++p) {
        if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1 && data[p + 3] == 0xBD && data[p + 14] == 0x0B &&
            data[p + 15] == 0x77) {
            *pesOffset = p;
            *syncOffset = p + kAc3PesHeaderLength;
            return true;
        }
    }
    return false;
}

size_t wholePacket(const unsigned char *, size_t length, size_t)
{
    return length;
}

// An AC-3 frame followed in its packet by two pad bytes ends two bytes short of the packet.
size_t ac3FrameEnd(const unsigned char *packet, size_t length, size_t syncOffset)
{
    // Too little is left for the header decoder to read, so the packet is kept whole.
    if (syncOffset + kAc3HeaderBytes > length)
        return length;
    size_t frame = ac3FrameBytes(packet + syncOffset);
    // With the sync at 14 and a 128-byte frame, a 144-byte packet leaves 130 = 128 + 2, so the end
    // is 142. Any other remainder, or a frame length of 0, keeps the full length.
    return frame > 0 && length - syncOffset == frame + kAc3PadBytes ? length - kAc3PadBytes : length;
}

// The PES header in a record of its own: a frame record stands for its size and that
// header's, and its frame sync lies within its first bytes.
uint32_t apartAudioSize(const DemuxKind &, const TyRecordView &record, int verboseLevel, uint32_t *frameLength)
{
    uint32_t candidate = record.size + kPesRecordSize;
    if (record.size > kPesRecordSize) {
        for (size_t j = 0; j < 5 && j + 1 < record.size; ++j) {
            // Later offsets would need even more bytes, so the search can stop here.
            if (j + kLayer2HeaderBytes > record.available)
                break;
            if (isLayer2Sync(record.body + j)) {
                uint32_t length = parseLayer2Header(record.body + j, verboseLevel);
                // Only ever raised, so the caller's value ends up as the maximum over all records
                // surveyed.
                if (length > *frameLength)
                    *frameLength = length;
                break;
            }
        }
    }
    return candidate;
}

bool apartAudioPts(const DemuxKind &kind, const TyRecordView &record, int verboseLevel, uint32_t *pts)
{
    if (record.size != kPesRecordSize)
        return false;
    int start = findAudioPesStart(record.body, record.available);
    // The sign test must come first: a negative start cast to size_t could wrap back into range.
    // The limit is the chunk's end, not the record's.
    if (start < 0 || static_cast<size_t>(start) + kind.audioPtsReach > record.toChunkEnd)
        return false;
    *pts = kind.audioPts(record.body + start, verboseLevel);
    return true;
}

// The PES header in front of the frame, in the same record.
uint32_t embeddedAudioSize(const DemuxKind &kind, const TyRecordView &record, int verboseLevel, uint32_t *frameLength)
{
    size_t pes, sync;
    // pes and sync are unset until the finder succeeds, so it has to stay the first operand.
    if (kind.findAudioFrame(record.body, record.available, &pes, &sync) &&
        sync + kind.frameHeaderReach <= record.toChunkEnd) {
        uint32_t length = kind.frameLength(record.body + sync, verboseLevel);
        if (length > *frameLength)
            *frameLength = length;
    }
    // Header and frame share this record, so nothing is added to its size.
    return record.size;
}

bool embeddedAudioPts(const DemuxKind &kind, const TyRecordView &record, int verboseLevel, uint32_t *pts)
{
    size_t pes, sync;
    if (!kind.findAudioFrame(record.body, record.available, &pes, &sync) ||
        pes + kind.audioPtsReach > record.toChunkEnd)
        return false;
    *pts = kind.audioPts(record.body + pes, verboseLevel);
    return true;
}

} // namespace

const DemuxKind *demuxKind(StreamLayout layout, AudioType audio)
{
    const LayoutRules *dtivo = &layoutRules(DTivoLayout);
    const LayoutRules *standalone = &layoutRules(StandaloneLayout);
    const LayoutRules *series2Apart = &layoutRules(Series2StandaloneLayout);
    const LayoutRules *series2Embedded = &layoutRules(Series2EmbeddedLayout);
    static const DemuxKind kKinds[] = {
        {MpegLayerII, dtivo, kDTivoPesHeaderLength, findLayer2Frame<kDTivoPesHeaderLength>, parseMpeg1Pts,
         kMpeg1PtsBytes, parseLayer2Header, kLayer2HeaderBytes, wholePacket, embeddedAudioSize, embeddedAudioPts, false,
         layer2FrameTicks, true, mpeg1Pts, layer2FrameBytes},
        {DolbyDigital, dtivo, kAc3PesHeaderLength, findAc3Frame, parsePesHeader, kPesHeaderBytes, parseAc3Header,
         kAc3HeaderBytes, ac3FrameEnd, embeddedAudioSize, embeddedAudioPts, true, ac3FrameTicks, false, pesPts,
         ac3FrameBytes},
        {MpegLayerII, standalone, kStandalonePesHeaderLength, findLayer2Frame<kStandalonePesHeaderLength>,
         parsePesHeader, kPesHeaderBytes, parseLayer2Header, kLayer2HeaderBytes, wholePacket, apartAudioSize,
         apartAudioPts, false, layer2FrameTicks, true, pesPts, layer2FrameBytes},
        {MpegLayerII, series2Apart, kStandalonePesHeaderLength, findLayer2Frame<kStandalonePesHeaderLength>,
         parsePesHeader, kPesHeaderBytes, parseLayer2Header, kLayer2HeaderBytes, wholePacket, apartAudioSize,
         apartAudioPts, false, layer2FrameTicks, true, pesPts, layer2FrameBytes},
        {MpegLayerII, series2Embedded, kStandalonePesHeaderLength, findLayer2Frame<kStandalonePesHeaderLength>,
         parsePesHeader, kPesHeaderBytes, parseLayer2Header, kLayer2HeaderBytes, wholePacket, embeddedAudioSize,
         embeddedAudioPts, false, layer2FrameTicks, true, pesPts, layer2FrameBytes},
        {DolbyDigital, series2Embedded, kAc3PesHeaderLength, findAc3Frame, parsePesHeader, kPesHeaderBytes,
         parseAc3Header, kAc3HeaderBytes, ac3FrameEnd, embeddedAudioSize, embeddedAudioPts, true, ac3FrameTicks, false,
         pesPts, ac3FrameBytes},
    };
    for (const DemuxKind &kind : kKinds) {
        if (kind.layout->layout == layout && kind.audioType == audio)
            return &kind;
    }
    return nullptr;
}
