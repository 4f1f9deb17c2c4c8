// Every text the MFS reader prints (all to standard error). Macros, so that the
// printf checks see literal formats.
#ifndef QUILLON_SERVER_MFS_MFS_MESSAGES_H
#define QUILLON_SERVER_MFS_MFS_MESSAGES_H

// Storage selection and devices
#define MSG_ASSUMING_DEVICE "Assuming MFS_DEVICE=%s\n"
#define MSG_UNKNOWN_HOST "unknown host: %s\n"
#define MSG_CONNECT_FAILED "failed to connect to %s - %s\n"
#define MSG_CONNECT_GAVE_UP "Failed to connect to %s\n"
#define MSG_OPEN_FAILED "failed to open [%s]\n"
#define MSG_LLSEEK_FAILED "llseek failed\n"
#define MSG_TOO_MANY_DEVICES "Too many devices in the device list (%u, at most %u)\n"
// The seconds are what time_limit() returned for this wait, so they can differ from
// VSERVER_ANSWER_SECONDS.
#define MSG_PEER_NO_ANSWER "vserver %s: no answer for %u seconds\n"
#define MSG_PEER_CLOSED "vserver %s: connection closed\n"
#define MSG_PEER_ERROR "vserver %s: %s\n"
#define MSG_READ_FAILED "failed to read %u sectors at sector %u of [%s]\n"

// Partition map and sector mapping
#define MSG_PARTITION_MAGIC "wrong magic %x in partition %d\n"
#define MSG_FOUND_PARTITIONS "Found %d MFS partitions\n"
#define MSG_TOO_MANY_PARTITIONS "Too many MFS partitions (at most %u)\n"
// The number is an MFS sector past the last partition: with one partition of 4096 sectors, 4096 is
// the first to give this.
#define MSG_PARTITION_MAP_SECTOR "Failed to partition map sector %d\n"
// On a disk with a partition map the number is the sector after translation, not the one asked
// for: when the first partition starts at 100000, a read of MFS sector 0 prints 100000.
#define MSG_MAP_SECTOR "Failed to map sector %d\n"

// Super block and zone maps
#define MSG_NOT_SUPER_BLOCK "Not a TiVo super block! (magic=0x%08x)\n"
#define MSG_BYTE_SWAP_FAILED "Failed to byte swap correctly\n"
// The stored checksum is printed first, then the computed one.
#define MSG_CRC_MISMATCH "crc mismatch len=%d 0x%08x 0x%08x\n"
// A warning only: the mount goes on with the total found from the storage.
#define MSG_TOTAL_MISMATCH "WARNING: total sectors doesn't match (total=%d sb=%d)\n"
// First the sector the chain led to, then the sector the map itself records.
#define MSG_ZONE_SECTOR_WRONG "sector wrong in zone (%d %d)\n"
#define MSG_TOO_MANY_ZONES "Too many zones\n"
#define MSG_ZONE_MAP_SIZE "Bad zone map size %u at sector %u\n"
#define MSG_OUT_OF_MEMORY "Out of memory\n"
#define MSG_NO_INODE_ZONES "No inode zones in MFS (inode_count=0)\n"

// Inodes and objects
#define MSG_HASH_NOT_IN_ZONES "Didn't find hash %x in zones!\n"
#define MSG_FSID_NOT_FOUND "ERROR: Didn't find fsid=%d!\n"
#define MSG_UNKNOWN_UNITS "ERROR: fsid=%d Unknown units %d\n"
#define MSG_TOO_MANY_RUNS "ERROR: fsid=%d has %u runs, more than an inode holds\n"
#define MSG_INODE_DATA_TOO_BIG "ERROR: fsid=%d has %u bytes of inode data, more than an inode holds\n"

#endif
