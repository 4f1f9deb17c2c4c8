#include "chunk_builder.h"

#include <cstring>

namespace tysynth {

ChunkBuilder::ChunkBuilder() : bodies_(kChunkSize) {}

size_t ChunkBuilder::room() const
{
    if (count_ >= kMaxRecordsPerChunk) return 0;
    size_t used = kChunkHeadSize + kRecordEntrySize * (count_ + 1) + bodyBytes_;
    return used < kChunkSize ? kChunkSize - used : 0;
}

void ChunkBuilder::add(const RecordEntry &entry, const uint8_t *body, size_t size)
{
    entries_[count_++] = entry;
    std::memcpy(bodies_.data() + bodyBytes_, body, size);
    bodyBytes_ += size;
}

void ChunkBuilder::addHeaderOnly(const RecordEntry &entry) { entries_[count_++] = entry; }

void ChunkBuilder::finish(uint8_t *out)
{
    std::memset(out, 0, kChunkSize);
    out[0] = static_cast<uint8_t>(count_);
    out[1] = static_cast<uint8_t>(count_ >> 8);
    size_t pos = kChunkHeadSize;
    for (unsigned i = 0; i < count_; ++i, pos += kRecordEntrySize)
        std::memcpy(out + pos, entries_[i].bytes, kRecordEntrySize);
    std::memcpy(out + pos, bodies_.data(), bodyBytes_);
    count_ = 0;
    bodyBytes_ = 0;
}

}  // namespace tysynth
