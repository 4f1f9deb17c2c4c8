// On-disk layouts and constants of MFS, the partition map and the vserver wire.
// Offsets are in bytes from the start of each structure; all integers big-endian.
#ifndef QUILLON_SERVER_MFS_MFS_LAYOUT_H
#define QUILLON_SERVER_MFS_MFS_LAYOUT_H

#include <cstdint>

// Storage
constexpr uint32_t MFS_MAX_DEVICES = 63;
constexpr uint32_t MFS_MAX_PARTITIONS = 20;
constexpr uint32_t MFS_SIZE_ROUNDING = 1024; // device and partition sizes, in sectors
constexpr const char *MFS_DEFAULT_DEVICE = "/dev/hda10";

// Partition map (Apple format: one 512-byte entry per sector, from sector 1)
constexpr uint16_t PM_SIGNATURE_SWAP16 = 0x1492; // first halfword of the disk, read in host order
constexpr uint16_t PM_SIGNATURE_PLAIN = 0x9214;
constexpr uint16_t PM_ENTRY_MAGIC = 0x504D;
constexpr uint32_t PM_MAGIC = 0;
constexpr uint32_t PM_MAP_ENTRIES = 4;
constexpr uint32_t PM_START = 8;
constexpr uint32_t PM_SECTORS = 12;
constexpr uint32_t PM_TYPE = 48;
constexpr uint32_t PM_TYPE_SIZE = 32;
constexpr const char *PM_TYPE_MFS = "MFS";

// Super block: the first 232 bytes of MFS sector 0
constexpr uint32_t SB_LENGTH = 232;
constexpr uint32_t SB_STATE = 0;
constexpr uint32_t SB_MAGIC = 4;
constexpr uint32_t SB_CRC = 8;
constexpr uint32_t SB_DEVLIST = 36;
constexpr uint32_t SB_DEVLIST_SIZE = 128;
constexpr uint32_t SB_TOTAL_SECS = 164;
constexpr uint32_t SB_ZONEMAP_PTR = 196;
constexpr uint32_t SB_ZONEMAP_SIZE = 204;
constexpr const char *SB_LAYOUT = "i9 b128 i87";

constexpr uint32_t MFS_MAGIC = 0xABBAFEED;
constexpr uint32_t MFS_MAGIC_BYTES_REVERSED = 0xEDFEBAAB;
constexpr uint32_t MFS_MAGIC_HALFWORDS_SWAPPED = 0xFEEDABBA;
constexpr uint32_t MFS_MAGIC_HALVES_SWAPPED = 0xBAABEDFE;

// Value put in a CRC field while the record is summed
constexpr uint32_t MFS_CRC_FILL = 0xDEADF00D;

// Zone map header
constexpr uint32_t ZM_SECTOR = 0;
constexpr uint32_t ZM_NEXT_ZONEMAP = 12;
constexpr uint32_t ZM_NEXT_ZONEMAP_SIZE = 20;
constexpr uint32_t ZM_TYPE = 32;
constexpr uint32_t ZM_CRC = 40;
constexpr uint32_t ZM_START = 44;
constexpr uint32_t ZM_SIZE = 52;
constexpr const char *ZM_LAYOUT = "i18";
constexpr uint32_t ZM_TYPE_INODE = 0;
constexpr uint32_t MFS_MAX_ZONES = 31;

// Inode: one sector, the first of a two-sector slot
constexpr uint32_t INODE_ID = 0;
constexpr uint32_t INODE_UNITS = 20;
constexpr uint32_t INODE_SIZE = 24;
constexpr uint32_t INODE_TYPE = 40;
constexpr uint32_t INODE_FLAGS = 52;
constexpr uint32_t INODE_RUNS = 56;
constexpr uint32_t INODE_DATA = 60; // run table, or the data itself when runs is 0
constexpr uint32_t INODE_RUN_SIZE = 8;
constexpr uint32_t INODE_SLOT_SECTORS = 2;
constexpr const char *INODE_LAYOUT = "i10 b2 s1 i4";
constexpr const char *INODE_RUNS_LAYOUT = "i48";
constexpr uint32_t INODE_RUNS_LAYOUT_RUNS = 24;                          // runs that INODE_RUNS_LAYOUT covers
constexpr uint32_t INODE_MAX_RUNS = (512 - INODE_DATA) / INODE_RUN_SIZE; // 56
constexpr uint32_t INODE_MAX_DATA = 512 - INODE_DATA;                    // 452
constexpr uint32_t INODE_CHAIN_BIT = 0x80000000u;
constexpr uint32_t UNITS_BYTES = 0;
constexpr uint32_t UNITS_CHUNKS = 0x20000; // size counts 131072-byte units
constexpr uint32_t FSID_HASH_FACTOR = 67289;

// vserver peer
constexpr uint16_t VSERVER_PORT = 8074;
constexpr uint32_t VSERVER_CMD_READ = 1;
constexpr uint32_t VSERVER_REQUEST_SIZE = 12;
constexpr uint32_t VSERVER_RCVBUF = 65535;
constexpr uint32_t VSERVER_READAHEAD = 256; // sectors per read-ahead request
// A peer that sends nothing for this long fails the read (lowered in tests, see
// time_limit.h).
constexpr unsigned VSERVER_ANSWER_SECONDS = 30;

#endif
