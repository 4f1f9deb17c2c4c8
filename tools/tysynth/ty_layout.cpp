/*
 * Packs a record's size, subtype and type into the first four bytes of a 16-byte table entry; the
 * header-only form starts from a size of zero and writes its two data bytes over the size bits.
 */
#include "ty_layout.h"

namespace tysynth {

RecordEntry makeRecordEntry(uint32_t size, uint8_t type, uint8_t subtype)
{
    RecordEntry e{};
    e.bytes[0] = static_cast<uint8_t>(size >> 12);
    e.bytes[1] = static_cast<uint8_t>(size >> 4);
    e.bytes[2] = static_cast<uint8_t>(((size & 0x0F) << 4) | (subtype & 0x0F));
    e.bytes[3] = type;
    return e;
}

RecordEntry makeHeaderOnlyEntry(uint8_t type, uint8_t subtype, uint8_t data0, uint8_t data1)
{
    RecordEntry e = makeRecordEntry(0, type, subtype);
    // Bit 7 marks the entry as header-only. Data 0x41 and 0x42 with subtype 2 give 0x84, 0x14,
    // 0x22.
    e.bytes[0] = static_cast<uint8_t>(0x80 | (data0 >> 4));
    e.bytes[1] = static_cast<uint8_t>((data0 << 4) | (data1 >> 4));
    e.bytes[2] = static_cast<uint8_t>((data1 << 4) | (subtype & 0x0F));
    return e;
}

} // namespace tysynth
