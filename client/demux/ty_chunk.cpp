#include "ty_chunk.h"

bool recordTableFits(const unsigned char *chunk, unsigned n, unsigned summed, long *total, size_t length)
{
    long sum = static_cast<long>(kChunkHeadSize + kRecordEntrySize * n);
    size_t inBuffer = length < kChunkHeadSize ? 0 : (length - kChunkHeadSize) / kRecordEntrySize;
    for (unsigned i = 0; i < n && i < summed && i < inBuffer; ++i) {
        const unsigned char *entry = chunk + kChunkHeadSize + kRecordEntrySize * i;
        if (!recordHeaderOnly(entry))
            sum += static_cast<long>(recordSize(entry));
    }
    *total = sum;
    return sum <= static_cast<long>(kTyChunkSize);
}

bool hasOlderChunkHead(const unsigned char *chunk, size_t length)
{
    if (length < kChunkHeadSize)
        return false;
    if ((chunk[3] & kUsualHeadMark) != 0)
        return false;
    long total = 0;
    unsigned usual = usualRecordCount(chunk);
    bool usualFits = chunk[1] <= kMaxCountHighByte && usual != 0 &&
                     recordTableFits(chunk, usual, static_cast<unsigned>(kCheckedRecords), &total, length);
    // The usual reading holds, as it always did, unless byte 1 makes it count 256 records or
    // more whose whole table would run past the chunk: an older head with many records and
    // an early sequence header, whose first hundred sizes alone still fit.
    if (usualFits && (chunk[1] == 0 || recordTableFits(chunk, usual, usual, &total, length)))
        return false;
    unsigned n = chunk[0];
    unsigned seq = chunk[1];
    // The older reading must fit every one of its records and hold some body bytes.
    if (n == 0 || !recordTableFits(chunk, n, n, &total, length) ||
        total == static_cast<long>(kChunkHeadSize + kRecordEntrySize * n))
        return false; // nothing to read: no evidence for the older head
    if (seq == kOlderHeadNoSeq)
        return true;
    // The index must name a sequence-header record, or this is no older head.
    if (seq >= n || kChunkHeadSize + kRecordEntrySize * (seq + 1) > length)
        return false;
    const unsigned char *entry = chunk + kChunkHeadSize + kRecordEntrySize * seq;
    return recordType(entry) == kVideoRecord && recordSubtype(entry) == kSeqStartSubtype;
}

unsigned chunkRecordCount(const unsigned char *chunk, size_t length)
{
    return hasOlderChunkHead(chunk, length) ? chunk[0] : usualRecordCount(chunk);
}

RecordWalk::RecordWalk(const unsigned char *chunk, size_t chunkLength)
    : chunk_(chunk), length_(chunkLength), count_(0), cursor_(kChunkHeadSize)
{
    if (chunkLength < kChunkHeadSize)
        return;
    unsigned n = chunkRecordCount(chunk, chunkLength);
    size_t fit = (chunkLength - kChunkHeadSize) / kRecordEntrySize;
    count_ = n <= fit ? n : static_cast<unsigned>(fit);
    // The bodies follow the table the chunk claims, even if we only read part of it.
    cursor_ = kChunkHeadSize + kRecordEntrySize * n;
}

bool RecordWalk::next(TyRecordView &record)
{
    if (index_ >= count_)
        return false;
    const unsigned char *entry = chunk_ + kChunkHeadSize + kRecordEntrySize * index_;
    record.index = static_cast<int>(index_);
    record.entry = entry;
    record.size = recordSize(entry);
    record.type = recordType(entry);
    record.subtype = recordSubtype(entry);
    record.headerOnly = recordHeaderOnly(entry);
    record.offset = cursor_;
    if (cursor_ < length_) {
        record.body = chunk_ + cursor_;
        size_t left = length_ - cursor_;
        record.toChunkEnd = left;
        record.available = record.headerOnly ? 0 : (record.size < left ? record.size : left);
    } else {
        record.body = nullptr;
        record.available = 0;
        record.toChunkEnd = 0;
    }
    if (!record.headerOnly)
        cursor_ += record.size;
    ++index_;
    return true;
}

int findAudioPesStart(const unsigned char *data, size_t length)
{
    for (size_t i = 0; i < 5 && i + 3 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] == 0xC0 || data[i + 3] == 0xBD))
            return static_cast<int>(i);
    }
    return -1;
}
