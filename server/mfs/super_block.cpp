// Mounting: storage selection, the super block with its byte-order and
// partition-map tests, and the chain of zone maps.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mfs.h"
#include "mfs_messages.h"
#include "mfs_state.h"

uint32_t inode_count = 0;

namespace {

// Goes through the MFS address space, so the same call gives other bytes once the partition map is
// read or swap16_mode is set; mfs_init repeats it after each of these.
void read_super_block(unsigned char *sb)
{
    if (mfs_read_bytes(sb, 0, SB_LENGTH) < 0)
        mfs_exit_silently(); // the failure is printed
}

void load_zone_maps(uint32_t first, uint32_t first_sectors)
{
    inode_count = 0;
    uint32_t next = first;
    uint32_t sectors = first_sectors;
    // A total of 0 switches off the range check below.
    uint64_t total = mfs_total_sectors();
    while (next != 0) {
        // A map must hold its header and lie within MFS, or it cannot be read whole.
        if (sectors == 0 || (total != 0 && uint64_t(next) + sectors > total))
            mfs_fatal(MSG_ZONE_MAP_SIZE, sectors, next);
        uint64_t bytes = uint64_t(sectors) * MFS_SECTOR_SIZE;
        unsigned char *map = bytes <= SIZE_MAX ? static_cast<unsigned char *>(malloc(size_t(bytes))) : nullptr;
        if (map == nullptr)
            mfs_fatal(MSG_OUT_OF_MEMORY);
        // The slot is taken before the limit is tested at the end of the loop. The array has
        // MFS_MAX_ZONES + 1 slots, and filling the last one is fatal, so no write goes past it.
        MfsZone *zone = &g_mfs.zones[g_mfs.zone_count++];
        zone->map = map;
        zone->sectors = sectors;
        if (mfs_read_sectors(map, next, sectors) < 0)
            mfs_exit_silently();
        // The checksum covers the bytes as stored, so it must come before byte_swap.
        mfs_crc_check(map, uint32_t(bytes), ZM_CRC);
        byte_swap(map, ZM_LAYOUT);
        uint32_t stored = load_host32(map + ZM_SECTOR);
        if (stored != next)
            mfs_fatal(MSG_ZONE_SECTOR_WRONG, int(next), int(stored));
        // An inode slot takes two sectors: a zone of 256 sectors adds 128.
        if (load_host32(map + ZM_TYPE) == ZM_TYPE_INODE)
            inode_count += load_host32(map + ZM_SIZE) / 2;
        next = load_host32(map + ZM_NEXT_ZONEMAP);
        sectors = load_host32(map + ZM_NEXT_ZONEMAP_SIZE);
        if (g_mfs.zone_count == MFS_MAX_ZONES + 1)
            mfs_fatal(MSG_TOO_MANY_ZONES);
    }
}

} // namespace

void mfs_init(void)
{
    const char *devlist = getenv("MFS_DEVLIST");
    if (devlist != nullptr)
        mfs_select_storage(devlist);

    // The whole sector is kept: the super block's layout covers all 512 bytes.
    unsigned char sb[MFS_SECTOR_SIZE] = {};
    if (g_mfs.remote_host != nullptr) {
        read_super_block(sb);
    } else {
        if (mfs_read_first_sector(mfs_first_device_path(), sb) < 0)
            mfs_exit_silently();
        char fallback[SB_DEVLIST_SIZE + 1];
        std::memcpy(fallback, sb + SB_DEVLIST, SB_DEVLIST_SIZE);
        // The field may fill all its bytes without a NUL, hence the extra byte.
        fallback[SB_DEVLIST_SIZE] = '\0';
        mfs_open_device_list(fallback);
    }

    uint16_t signature;
    std::memcpy(&signature, sb, sizeof signature);
    if (signature == PM_SIGNATURE_SWAP16 || signature == PM_SIGNATURE_PLAIN) {
        // Must be set before the map is read, since its entries are swapped the same way. With the
        // map read, sector 0 means the start of the first MFS partition, so the super block is
        // fetched again.
        if (signature == PM_SIGNATURE_SWAP16)
            g_mfs.swap16_mode = 1;
        mfs_read_partition_map();
        read_super_block(sb);
    }

    // The magic is still in disk order here. On a little-endian host a normal disk reads as the
    // reversed form, and byte_swap puts it right later.
    uint32_t magic = load_host32(sb + SB_MAGIC);
    switch (magic) {
    case MFS_MAGIC:
    case MFS_MAGIC_BYTES_REVERSED:
        break;
    case MFS_MAGIC_HALFWORDS_SWAPPED:
    case MFS_MAGIC_HALVES_SWAPPED:
        g_mfs.swap16_mode = 1;
        break;
    default:
        mfs_fatal(MSG_NOT_SUPER_BLOCK, magic);
    }

    // Read afresh because the switch may just have turned on halfword swapping, which the bytes in
    // sb have not been through.
    read_super_block(sb);
    mfs_crc_check(sb, SB_LENGTH, SB_CRC);
    byte_swap(sb, SB_LAYOUT);
    if (load_host32(sb + SB_MAGIC) != MFS_MAGIC)
        mfs_fatal(MSG_BYTE_SWAP_FAILED);

    uint64_t total = mfs_total_sectors();
    uint32_t total_secs = load_host32(sb + SB_TOTAL_SECS);
    if (total != 0 && total != total_secs) {
        fprintf(stderr, MSG_TOTAL_MISMATCH, int(total), int(total_secs));
        fflush(stderr);
    }

    load_zone_maps(load_host32(sb + SB_ZONEMAP_PTR), load_host32(sb + SB_ZONEMAP_SIZE));
    // Without inode slots no object can be found.
    if (inode_count == 0)
        mfs_fatal(MSG_NO_INODE_ZONES);
}
