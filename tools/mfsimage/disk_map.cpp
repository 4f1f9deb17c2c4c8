// MFS sector -> disk sector -> device sector, the way the reader addresses them:
// MFS partitions and devices each count in whole 1024-sector units.
#include "mfsimage.h"
#include "layout.h"

namespace mfsimage {

namespace {
// Rounds down to whole units: with 1024-sector units, 2500 becomes 2048, and the last 452 sectors
// get no address.
uint32_t granules(uint32_t sectors)
{
    return sectors - sectors % layout::size_granule;
}

} // namespace

// Devices are laid end to end by rounded size. With devices of 2500 and 3000 sectors, disk sector
// 2050 is device 1, sector 2, with 2046 sectors of room. Room is at least 1 on success; on failure
// the outputs are left untouched.
int map_disk_sector(const disk_map &map, uint32_t disk_sector, uint32_t *device, uint32_t *device_sector,
                    uint32_t *room)
{
    uint64_t base = 0;
    for (size_t i = 0; i < map.device_sectors.size(); i++) {
        uint32_t size = granules(map.device_sectors[i]);
        if (disk_sector < base + size) {
            *device = static_cast<uint32_t>(i);
            *device_sector = static_cast<uint32_t>(disk_sector - base);
            *room = static_cast<uint32_t>(base + size - disk_sector);
            return 0;
        }
        base += size;
    }
    return -1;
}

uint32_t map_total(const disk_map &map)
{
    // As the reader counts: the MFS partitions once there are any, else the devices.
    uint64_t total = 0;
    if (map.partitioned)
        for (const run &p : map.mfs_partitions)
            total += granules(p.count);
    if (total == 0)
        for (uint32_t s : map.device_sectors)
            total += granules(s);
    // Saturates instead of wrapping to a small total.
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

int map_sector(const disk_map &map, uint32_t mfs_sector, uint32_t *device, uint32_t *device_sector,
               uint32_t *contiguous)
{
    uint64_t disk_sector = mfs_sector;
    // Without partitions the sector passes through unchanged and only the device limits the run.
    uint64_t room = UINT64_MAX;
    if (map.partitioned) {
        uint64_t base = 0;
        bool found = false;
        for (const run &p : map.mfs_partitions) {
            uint32_t size = granules(p.count);
            if (mfs_sector < base + size) {
                disk_sector = uint64_t(p.sector) + (mfs_sector - base);
                room = base + size - mfs_sector;
                found = true;
                break;
            }
            base += size;
        }
        // The cast below would wrap a larger disk sector onto a wrong one.
        if (!found || disk_sector > 0xFFFFFFFFull)
            return -1;
    }
    uint32_t device_room = 0;
    if (map_disk_sector(map, static_cast<uint32_t>(disk_sector), device, device_sector, &device_room) != 0)
        return -1;
    // The run ends at whichever boundary comes first: 1014 sectors left in the partition but 38 on
    // the device gives 38.
    if (device_room < room)
        room = device_room;
    *contiguous = static_cast<uint32_t>(room);
    return 0;
}

} // namespace mfsimage
