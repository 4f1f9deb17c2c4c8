// Fills one ty chunk at a time with records and hands each finished chunk on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ty_layout.h"

namespace tysynth {

class ChunkBuilder {
public:
    ChunkBuilder();

    // The head form finish() writes; the older one holds at most 255 records.
    void setHead(ChunkHead head) { head_ = head; }
    unsigned maxRecords() const { return head_ == ChunkHead::Older ? kOlderMaxRecords : kMaxRecordsPerChunk; }

    unsigned recordCount() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Body bytes a record added now could carry (0 when none fits).
    size_t room() const;
    // A record of `size` body bytes (0 for a header-only one) fits, entry and all.
    bool fits(size_t size) const;

    // Append a record; false (and nothing added) when it does not fit.
    bool add(const RecordEntry &entry, const uint8_t *body, size_t size);
    bool addHeaderOnly(const RecordEntry &entry);

    // Lays out head, table and bodies into out[kChunkSize] (unused bytes zero) and
    // starts a new chunk.
    void finish(uint8_t *out);

private:
    RecordEntry entries_[kMaxRecordsPerChunk];
    unsigned count_ = 0;
    std::vector<uint8_t> bodies_;
    size_t bodyBytes_ = 0;
    ChunkHead head_ = ChunkHead::Plain;
};

} // namespace tysynth
