// The Apple partition map of a whole disk: its MFS partitions, in map order,
// become the MFS address space.
#include <cstdio>
#include <cstring>

#include "mfs.h"
#include "mfs_messages.h"
#include "mfs_state.h"

namespace {

void read_map_sector(unsigned char *sector, uint32_t number)
{
    if (mfs_read_sectors(sector, number, 1) < 0)
        mfs_exit_silently(); // the failure is printed
}

} // namespace

void mfs_read_partition_map(void)
{
    unsigned char entry[MFS_SECTOR_SIZE];
    read_map_sector(entry, 1);
    uint32_t entries = load_be32(entry + PM_MAP_ENTRIES);
    uint32_t found = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        read_map_sector(entry, i + 1);
        uint16_t magic = load_be16(entry + PM_MAGIC);
        if (magic != PM_ENTRY_MAGIC)
            mfs_fatal(MSG_PARTITION_MAGIC, unsigned(magic), int(i));
        // The type is a NUL-terminated text in a 32-byte field.
        if (std::memcmp(entry + PM_TYPE, PM_TYPE_MFS, strlen(PM_TYPE_MFS) + 1) != 0)
            continue;
        if (g_mfs.partition_count == MFS_MAX_PARTITIONS)
            mfs_fatal(MSG_TOO_MANY_PARTITIONS, MFS_MAX_PARTITIONS);
        MfsPartition *p = &g_mfs.partitions[g_mfs.partition_count++];
        p->first = load_be32(entry + PM_START);
        p->sectors = load_be32(entry + PM_SECTORS);
        ++found;
    }
    fprintf(stderr, MSG_FOUND_PARTITIONS, int(found));
    fflush(stderr);
    g_mfs.partition_map_read = true;
}
