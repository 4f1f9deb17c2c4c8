// On-disk record layouts written by the builder: byte offsets of the fields it sets.
// Every integer is big-endian on disk.
#pragma once

#include <cstdint>

namespace mfsimage {
namespace layout {

// Whole-disk sector 0 and the partition map entries in disk sectors 1..N.
constexpr uint16_t disk_signature = 0x1492;
constexpr uint32_t disk_block_size = 2; // 16 bits: 512
constexpr uint32_t disk_block_count = 4;
constexpr uint32_t pm_signature = 0; // 16 bits
constexpr uint32_t pm_map_entries = 4;
constexpr uint32_t pm_start = 8;
constexpr uint32_t pm_sectors = 12;
constexpr uint32_t pm_name = 16; // 32 bytes, NUL-terminated
constexpr uint32_t pm_type = 48; // 32 bytes, NUL-terminated
constexpr uint32_t pm_text_bytes = 32;
constexpr uint32_t pm_data_count = 84;
constexpr uint32_t pm_first_auto_start = 64; // sectors 1..63 are the map's room
constexpr uint32_t pm_entries_max = 63;

// Super block, in MFS sector 0.
constexpr uint32_t sb_magic = 4;
constexpr uint32_t sb_crc = 8;
constexpr uint32_t sb_devlist = 36;
constexpr uint32_t sb_devlist_bytes = 128;
constexpr uint32_t sb_total_secs = 164;
constexpr uint32_t sb_zonemap_ptr = 196;
constexpr uint32_t sb_backup_zonemap_ptr = 200;
constexpr uint32_t sb_zonemap_size = 204;
constexpr uint32_t sb_next_fsid = 220;
constexpr uint32_t sb_crc_length = 232;

// Zone map header.
constexpr uint32_t zm_sector = 0;
constexpr uint32_t zm_backup_sector = 4;
constexpr uint32_t zm_zonemap_size = 8;
constexpr uint32_t zm_next_zonemap = 12;
constexpr uint32_t zm_backup_next_zonemap = 16;
constexpr uint32_t zm_next_zonemap_size = 20;
constexpr uint32_t zm_type = 32;
constexpr uint32_t zm_crc = 40;
constexpr uint32_t zm_start = 44;
constexpr uint32_t zm_size = 52;

// Inode: one sector, the first of a two-sector slot.
constexpr uint32_t in_id = 0;
constexpr uint32_t in_units = 20;
constexpr uint32_t in_size = 24;
constexpr uint32_t in_type = 40; // 8 bits
constexpr uint32_t in_flags = 52;
constexpr uint32_t in_runs = 56;
constexpr uint32_t in_data = 60; // run table (8 bytes a run) or the data itself
constexpr uint32_t slot_sectors = 2;

// Stored in a CRC field while the record is summed.
constexpr uint32_t crc_placeholder = 0xDEADF00D;

// The reader counts devices and MFS partitions in whole 1024-sector units.
constexpr uint32_t size_granule = 1024;

} // namespace layout
} // namespace mfsimage
