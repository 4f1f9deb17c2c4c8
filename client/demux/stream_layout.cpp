#include "stream_layout.h"

namespace {

constexpr unsigned kIFrameSubtype = 0x8;
constexpr unsigned kPFrameSubtype = 0xA;
constexpr unsigned kBFrameSubtype = 0xB;
constexpr size_t kPesFixedBytes = 9; // start code, id, length, two flag bytes, header length
// The video PES header starts this close to the start of a Series 2 record.
constexpr size_t kVideoPesSearch = 5;

// Subtypes of the video records that may open with a PES header on Series 2.
bool mayLeadWithVideoPes(unsigned subtype)
{
    return subtype == kSeqStartSubtype || subtype == kIFrameSubtype || subtype == kPFrameSubtype ||
           subtype == kBFrameSubtype;
}

// Series 1: a 16-byte record of subtype 6 is a PES header and nothing else.
bool videoPesRecord(const TyRecordView &record, VideoPesSpot *spot)
{
    if (record.size != kPesRecordSize || record.subtype != kVideoPesSubtype)
        return false;
    *spot = {0, kPesRecordSize, true};
    return true;
}

// Series 2: a PES header of the video stream within the first bytes of a sequence-header
// or picture record. Its length is its own (9 + header data length), all of it inside
// the record, or it is not taken for one.
bool leadingVideoPes(const TyRecordView &record, VideoPesSpot *spot)
{
    if (!mayLeadWithVideoPes(record.subtype) || record.body == nullptr)
        return false;
    const unsigned char *b = record.body;
    size_t n = record.available;
    for (size_t i = 0; i < kVideoPesSearch && i + kPesFixedBytes <= n; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xE0)
            continue;
        size_t length = kPesFixedBytes + b[i + 8];
        if (i + length > n)
            return false;
        *spot = {i, length, false};
        return true;
    }
    return false;
}

const LayoutRules kRules[] = {
    {DTivoLayout, nullptr, false, kDTivoPesHeaderLength, videoPesRecord},
    {StandaloneLayout, nullptr, true, kStandalonePesHeaderLength, videoPesRecord},
    {Series2StandaloneLayout, "Series 2, audio PES header in a record of its own", true, kStandalonePesHeaderLength,
     leadingVideoPes},
    {Series2EmbeddedLayout, "Series 2, audio PES header in front of the frame", false, kStandalonePesHeaderLength,
     leadingVideoPes},
};

} // namespace

const LayoutRules &layoutRules(StreamLayout layout)
{
    return kRules[layout];
}
