/*
 * Collects records in two growing parts, an entry table and a run of body bytes, and joins them
 * only when the chunk is finished, since the table's final length sets where the bodies start. The
 * adders go through the same size check and change nothing when it fails. Finishing resets the
 * counters but keeps the head form, so one builder serves chunk after chunk.
 */
#include "chunk_builder.h"

#include <cstring>

namespace tysynth {

ChunkBuilder::ChunkBuilder() : bodies_(kChunkSize) {}

size_t ChunkBuilder::room() const
{
    if (count_ >= maxRecords())
        return 0;
    size_t used = kChunkHeadSize + kRecordEntrySize * (count_ + 1) + bodyBytes_;
    return used < kChunkSize ? kChunkSize - used : 0;
}

bool ChunkBuilder::fits(size_t size) const
{
    if (count_ >= maxRecords())
        return false;
    // The + 1 charges for the new record's own table entry. Testing used before subtracting keeps
    // the unsigned difference from wrapping.
    size_t used = kChunkHeadSize + kRecordEntrySize * (count_ + 1) + bodyBytes_;
    return used <= kChunkSize && size <= kChunkSize - used;
}

bool ChunkBuilder::add(const RecordEntry &entry, const uint8_t *body, size_t size)
{
    if (!fits(size))
        return false;
    entries_[count_++] = entry;
    std::memcpy(bodies_.data() + bodyBytes_, body, size);
    bodyBytes_ += size;
    return true;
}

bool ChunkBuilder::addHeaderOnly(const RecordEntry &entry)
{
    if (!fits(0))
        return false;
    entries_[count_++] = entry;
    return true;
}

void ChunkBuilder::finish(uint8_t *out)
{
    std::memset(out, 0, kChunkSize);
    out[0] = static_cast<uint8_t>(count_);
    out[1] = static_cast<uint8_t>(count_ >> 8);
    if (head_ != ChunkHead::Plain) {
        unsigned seq = kNoSeqIndex;
        for (unsigned i = 0; i < count_ && seq == kNoSeqIndex; ++i)
            if (entries_[i].bytes[3] == kVideoType && (entries_[i].bytes[2] & 0x0F) == kVideoSeqSubtype)
                seq = i;
        if (head_ == ChunkHead::Older) {
            // Overwrites the count's high byte, which is why this form is limited to 255 records.
            out[1] = seq == kNoSeqIndex ? kOlderNoSeqIndex : static_cast<uint8_t>(seq);
        } else {
            unsigned marked = seq == kNoSeqIndex ? kNoSeqIndex : (seq | kSeqIndexMark);
            out[2] = static_cast<uint8_t>(marked);
            out[3] = static_cast<uint8_t>(marked >> 8);
        }
    }
    size_t pos = kChunkHeadSize;
    for (unsigned i = 0; i < count_; ++i, pos += kRecordEntrySize)
        std::memcpy(out + pos, entries_[i].bytes, kRecordEntrySize);
    std::memcpy(out + pos, bodies_.data(), bodyBytes_);
    count_ = 0;
    bodyBytes_ = 0;
}

} // namespace tysynth
