// State and operations shared by the files of the MFS reader (not for callers).
#ifndef QUILLON_SERVER_MFS_MFS_STATE_H
#define QUILLON_SERVER_MFS_MFS_STATE_H

#include <cstddef>
#include <cstdint>

#include "mfs_layout.h"

struct MfsDevice {
    char *path;       // nullptr ends the list
    uint32_t sectors; // rounded down to a multiple of MFS_SIZE_ROUNDING
    int fd;           // -1 when the open failed
};

struct MfsPartition {
    uint32_t first;   // first sector on the disk
    uint32_t sectors; // as stored in the map
};

struct MfsZone {
    unsigned char *map; // the whole zone map, header in host order
    uint32_t sectors;
};

struct MfsState {
    MfsDevice devices[MFS_MAX_DEVICES + 1];
    uint64_t device_total;
    MfsPartition partitions[MFS_MAX_PARTITIONS];
    uint32_t partition_count;
    bool partition_map_read;
    char *devlist_text; // MFS_DEVLIST when it names local devices
    char *first_device; // its first word
    char *remote_host;  // set when MFS is read from a vserver peer
    int remote_fd;      // -1 while no connection is up (a failed one is dropped)
    int readahead;
    uint32_t readahead_start;
    uint32_t readahead_count;
    int swap16_mode;
    MfsZone zones[MFS_MAX_ZONES + 1];
    uint32_t zone_count;
};

extern MfsState g_mfs;

// Prints the message (if any) and ends the process through the exit hook.
[[noreturn]] void mfs_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void mfs_exit_silently(void);

// Storage (device access, partition map, remote peer)
void mfs_select_storage(const char *devlist);
const char *mfs_first_device_path(void);
int mfs_read_first_sector(const char *path, unsigned char sector[512]);
void mfs_open_device_list(const char *fallback_text);
void mfs_read_partition_map(void);
void mfs_close_storage(void);
int vserver_connect(const char *host);
// Returns 0, or -1 after printing why: the buffer is then zeroed, the
// connection dropped and the next read connects afresh.
int vserver_read(void *buffer, uint32_t sector, uint32_t count);

// Byte order and checksums
void swap16_buffer(void *buffer, size_t length);
uint32_t load_host32(const unsigned char *p);
void store_be32(unsigned char *p, uint32_t value);
void mfs_crc_check(unsigned char *record, uint32_t length, uint32_t crc_offset);

// Inodes
void mfs_forget_inodes(void);

#endif
