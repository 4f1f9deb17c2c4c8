// Lays out an MFS image (partitions, device sizes, zone maps, inode slots, data runs)
// and writes it.
#include "big_endian.h"
#include "device_writer.h"
#include "internal.h"
#include "layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace mfsimage {
namespace {

constexpr uint32_t chunk_sectors = 2048;         // data is streamed 1 MiB at a time
constexpr uint32_t largest_device = 0xFFFFFC00u; // the largest multiple of 1024 in 32 bits

struct region {
    uint64_t start, end;
    std::string what;
    int line;
};

// Where one object ends up: place_inodes sets slot and flags, allocate_runs the length, size and
// runs, and write_object reads them all.
struct placed_object {
    uint64_t length = 0; // bytes of data
    uint32_t size = 0;   // the `size` field
    uint32_t slot = 0;
    uint32_t flags = 0;
    std::vector<run> runs;
};

// The decisions about the image, made before a device file is created: build fills this in the
// order layout, inodes, runs, and the write functions take it as const. A recipe refused while
// planning therefore leaves the devices untouched. The vectors run parallel to the recipe's
// partitions, zones and objects, so an index into one is good for the other.
struct plan {
    disk_map map;
    uint32_t mfs_total = 0;
    std::vector<uint32_t> partition_starts; // per partition_recipe
    std::vector<uint32_t> map_sector;       // per zone
    uint32_t inode_count = 0;
    std::vector<placed_object> objects; // per object_recipe
};

std::string object_name(const object_recipe &o)
{
    return at_line(o.line) + "object " + std::to_string(o.fsid) + ": ";
}

// Rounds down to whole granules. With a granule of 1024, 2500 sectors give 2048 here and 3072 in
// round_up.
uint64_t granules(uint64_t sectors)
{
    return sectors - sectors % layout::size_granule;
}
uint64_t round_up(uint64_t sectors)
{
    return (sectors + layout::size_granule - 1) / layout::size_granule * layout::size_granule;
}

// Gives each partition its start and collects those of type MFS in recipe order. disk_needed gets
// the first disk sector behind the map and all partitions, from which size_last_device can size
// the last device.
int plan_partitions(const image_recipe &recipe, plan *p, uint64_t *disk_needed, std::string *error)
{
    size_t n = recipe.partitions.size();
    if (n > layout::pm_entries_max)
        return fail(error, "at most " + std::to_string(layout::pm_entries_max) + " partitions fit the map");
    // Where a partition without a start goes: right behind the one listed before it, whether that
    // one was placed by the recipe or here.
    uint64_t next = layout::pm_first_auto_start;
    // The map itself takes block 0 and one block per partition, so three partitions need sectors 0
    // to 3.
    uint64_t needed = n + 1;
    for (const partition_recipe &ps : recipe.partitions) {
        std::string where = at_line(ps.line) + "partition " + ps.type + ": ";
        if (ps.sectors == 0)
            return fail(error, where + "needs a size in sectors");
        if (ps.type.size() >= layout::pm_text_bytes || ps.name.size() >= layout::pm_text_bytes)
            return fail(error, where + "type and name hold at most 31 bytes");
        uint64_t start = ps.start ? ps.start : next;
        // Added up in 64 bits, so that the sum cannot wrap before it is compared; past this check
        // the start fits 32 bits.
        if (start + ps.sectors > 0xFFFFFFFFull)
            return fail(error, where + "ends beyond sector 2^32");
        // Only MFS partitions are held against the map. Others may lie over it, as the entry by
        // which an Apple partition map describes itself does.
        if (ps.type == "MFS" && start <= n)
            return fail(error, where + "overlaps the partition map (disk sectors 0 to " + std::to_string(n) + ")");
        p->partition_starts.push_back(static_cast<uint32_t>(start));
        next = start + ps.sectors;
        needed = std::max(needed, next);
        if (ps.type == "MFS")
            p->map.mfs_partitions.push_back({static_cast<uint32_t>(start), ps.sectors});
    }
    const std::vector<run> &mfs = p->map.mfs_partitions;
    if (mfs.empty())
        return fail(error, "no partition of type MFS");
    // Two ranges overlap when each starts before the other ends. 64 to 128 and 128 to 192, ends
    // not included, only touch and pass.
    for (size_t i = 0; i < mfs.size(); i++)
        for (size_t j = i + 1; j < mfs.size(); j++)
            if (mfs[i].sector < uint64_t(mfs[j].sector) + mfs[j].count &&
                mfs[j].sector < uint64_t(mfs[i].sector) + mfs[i].count)
                return fail(error, "MFS partitions at disk sectors " + std::to_string(mfs[i].sector) + " and " +
                                       std::to_string(mfs[j].sector) + " overlap");
    *disk_needed = needed;
    return 0;
}

// Sets the last device's size when it was left to the builder.
int size_last_device(const image_recipe &recipe, plan *p, uint64_t needed, std::string *error)
{
    uint64_t base = 0;
    // The earlier devices count with their whole granules only; the last one has to hold what is
    // left.
    for (size_t i = 0; i + 1 < recipe.devices.size(); i++)
        base += granules(recipe.devices[i].sectors);
    // When the earlier devices already hold everything, the last still gets one granule, as
    // round_up(1) gives.
    uint64_t size = round_up(needed > base ? needed - base : 1);
    if (size > largest_device)
        return fail(error, "the image needs more than 2^32 sectors");
    p->map.device_sectors.back() = static_cast<uint32_t>(size);
    return 0;
}

// Records the super block, the zones and their maps as regions, in two passes. Places fixed by the
// recipe come first, so that an automatic map cannot take a spot a later zone asks for.
// plan_layout uses the same regions to see how far MFS has to reach.
int place_zone_maps(const image_recipe &recipe, plan *p, std::vector<region> *regions, std::string *error)
{
    regions->push_back({0, 1, "the super block", 0});
    p->map_sector.assign(recipe.zones.size(), 0);
    for (size_t i = 0; i < recipe.zones.size(); i++) {
        const zone_recipe &z = recipe.zones[i];
        std::string name = "zone " + std::to_string(i);
        if (z.sectors == 0)
            return fail(error, at_line(z.line) + name + ": needs a size in sectors");
        if (z.map_sectors == 0)
            return fail(error, at_line(z.line) + name + ": its map needs sectors");
        regions->push_back({z.start, uint64_t(z.start) + z.sectors, name, z.line});
        // Sector 0 belongs to the super block, so a map_sector of 0 can stand for a place left to
        // the builder.
        if (z.map_sector) {
            p->map_sector[i] = z.map_sector;
            regions->push_back({z.map_sector, uint64_t(z.map_sector) + z.map_sectors, "the map of " + name, z.line});
        }
    }
    for (size_t i = 0; i < recipe.zones.size(); i++) {
        const zone_recipe &z = recipe.zones[i];
        if (z.map_sector)
            continue;
        // The lowest free place from sector 1 that a single read can fetch.
        uint64_t s = 1;
        // Each region in the way moves s to its end, and the search starts over, as the new place
        // may run into a region already passed. With sector 0 and sectors 4 to 19 taken, a map of
        // 4 sectors tries 1, runs into 4 and goes to 20. s only grows, so the loop ends with a
        // place or with the error below.
        for (;;) {
            bool moved = false;
            for (const region &r : *regions)
                if (s < r.end && r.start < s + z.map_sectors) {
                    s = r.end;
                    moved = true;
                }
            if (moved)
                continue;
            uint32_t device = 0, device_sector = 0, room = 0;
            if (s + z.map_sectors > 0xFFFFFFFFull ||
                map_sector(p->map, static_cast<uint32_t>(s), &device, &device_sector, &room) != 0)
                return fail(error, at_line(z.line) + "zone " + std::to_string(i) + ": no room for its map");
            // room is what one read can fetch from s on. If the map does not fit, s moves on to
            // the boundary and is checked against the regions again.
            if (room >= z.map_sectors)
                break;
            s += room;
        }
        p->map_sector[i] = static_cast<uint32_t>(s);
        // Recorded at once, so that the next automatic map finds this place taken.
        regions->push_back({s, s + z.map_sectors, "the map of zone " + std::to_string(i), z.line});
    }
    // Catches overlaps among the places the recipe fixed; the automatic maps were placed clear of
    // the regions known by then. The message shows last sectors, hence end - 1.
    for (size_t i = 0; i < regions->size(); i++)
        for (size_t j = i + 1; j < regions->size(); j++) {
            const region &a = (*regions)[i], &b = (*regions)[j];
            if (a.start < b.end && b.start < a.end)
                return fail(error, at_line(b.line ? b.line : a.line) + b.what + " (sectors " + std::to_string(b.start) +
                                       " to " + std::to_string(b.end - 1) + ") overlaps " + a.what + " (sectors " +
                                       std::to_string(a.start) + " to " + std::to_string(a.end - 1) + ")");
        }
    return 0;
}

// Checks the devices, places partitions and zone maps, sizes the last device and counts the inode
// slots. The order depends on the kind of disk. With partitions, these alone say how much disk is
// needed, so the last device is sized before the maps are placed. Without them the zones and maps
// say it, so the maps are placed first, as if the last device were as large as can be, and its
// size is cut down afterwards.
int plan_layout(const image_recipe &recipe, plan *p, std::string *error)
{
    if (recipe.devices.empty())
        return fail(error, "no device: give at least one device file");
    for (size_t i = 0; i < recipe.devices.size(); i++) {
        const device_recipe &d = recipe.devices[i];
        if (d.path.empty())
            return fail(error, at_line(d.line) + "device without a path");
        for (size_t k = 0; k < i; k++)
            if (recipe.devices[k].path == d.path)
                return fail(error, at_line(d.line) + "device " + d.path + " given twice");
        // An automatic size is what the other devices leave uncovered, which can be worked out for
        // one device only.
        if (d.sectors == 0 && i + 1 != recipe.devices.size())
            return fail(error, at_line(d.line) + "device " + d.path +
                                   ": only the last device may leave its size to the builder");
        p->map.device_sectors.push_back(d.sectors);
    }
    bool auto_last = recipe.devices.back().sectors == 0;
    p->map.partitioned = !recipe.partitions.empty();
    if (p->map.partitioned) {
        uint64_t disk_needed = 0;
        if (plan_partitions(recipe, p, &disk_needed, error) != 0)
            return -1;
        if (auto_last && size_last_device(recipe, p, disk_needed, error) != 0)
            return -1;
    } else if (auto_last) {
        p->map.device_sectors.back() = largest_device; // for placing; sized below
    }

    std::vector<region> regions;
    if (place_zone_maps(recipe, p, &regions, error) != 0)
        return -1;
    // The region that ends furthest out decides. With one device and a granule of 1024, regions
    // that end at sector 5000 give a device of 5120 sectors.
    if (!p->map.partitioned && auto_last) {
        uint64_t needed = 1;
        for (const region &r : regions)
            needed = std::max(needed, r.end);
        if (size_last_device(recipe, p, needed, error) != 0)
            return -1;
    }
    // The device sizes are final from here on, so the regions can be held against the real end of
    // MFS.
    p->mfs_total = map_total(p->map);
    for (const region &r : regions)
        if (r.end > p->mfs_total)
            return fail(error, at_line(r.line) + r.what + " ends at sector " + std::to_string(r.end - 1) +
                                   ", beyond the end of MFS (" + std::to_string(p->mfs_total) + " sectors)");
    // Maps placed by the recipe have not been tried against the boundaries yet, and automatic ones
    // may have been placed while the last device counted as larger than it now is.
    for (size_t i = 0; i < recipe.zones.size(); i++) {
        uint32_t device = 0, device_sector = 0, room = 0;
        if (map_sector(p->map, p->map_sector[i], &device, &device_sector, &room) != 0)
            return fail(error, at_line(recipe.zones[i].line) + "the map of zone " + std::to_string(i) +
                                   " lies beyond the device files");
        if (room < recipe.zones[i].map_sectors)
            return fail(error, at_line(recipe.zones[i].line) + "the map of zone " + std::to_string(i) +
                                   " crosses a device or partition boundary");
    }
    uint64_t slots = 0;
    // Each inode zone counts with its whole slots only. slot_sector divides in the same way, and
    // the two have to agree, or slots would map to the wrong sectors.
    for (const zone_recipe &z : recipe.zones)
        if (z.type == zone_inode)
            slots += z.sectors / layout::slot_sectors;
    if (slots > 0xFFFFFFFFull)
        return fail(error, "more than 2^32 inode slots");
    p->inode_count = static_cast<uint32_t>(slots);
    return 0;
}

// Gives each object its inode slot. Slots fixed by the recipe are handed out first, so that no
// hashed object can take one; the other objects follow in recipe order, which decides who gets the
// home slot when two hash to the same. The entries of p->objects have to exist already.
int place_inodes(const image_recipe &recipe, plan *p, std::string *error)
{
    const uint32_t count = p->inode_count;
    std::unordered_map<int32_t, size_t> seen;
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        auto it = seen.find(o.fsid);
        if (it != seen.end())
            return fail(error, object_name(o) + "fsid given twice (first on line " +
                                   std::to_string(recipe.objects[it->second].line) + ")");
        seen[o.fsid] = i;
    }
    // Also keeps a count of 0 away from hash_slot, which is to pick one of count slots.
    if (!recipe.objects.empty() && count == 0)
        return fail(error, object_name(recipe.objects[0]) + "no inode zone to hold it");
    // Maps a taken slot to the index of its object, which the probing needs to set that object's
    // flags.
    std::unordered_map<uint32_t, size_t> owner;
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        if (!o.slot)
            continue;
        if (*o.slot >= count)
            return fail(error, object_name(o) + "slot " + std::to_string(*o.slot) + " is beyond the " +
                                   std::to_string(count) + " inode slots");
        if (owner.count(*o.slot))
            return fail(error, object_name(o) + "slot " + std::to_string(*o.slot) + " is taken");
        owner[*o.slot] = i;
        p->objects[i].slot = *o.slot;
    }
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        if (o.slot)
            continue;
        // Has to come before the probing: with every slot taken, the loop below would go round for
        // ever.
        if (owner.size() >= count)
            return fail(error, object_name(o) + "the inode zones are full");
        // Collisions go to the following free slot; every slot probed past gets the chain bit.
        uint32_t home = hash_slot(o.fsid, count);
        // With 8 slots, a home of 6 and slots 6 and 7 taken, the objects in 6 and 7 get the chain
        // bit, h wraps to 0 and this object goes there if it is free.
        uint32_t h = home;
        while (owner.count(h)) {
            p->objects[owner[h]].flags |= chain_bit;
            h = h + 1 == count ? 0 : h + 1;
        }
        owner[h] = i;
        p->objects[i].slot = h;
    }
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        // Runs last because it replaces the whole flags value, including a chain bit that the
        // probing gave this object.
        if (o.chain)
            p->objects[i].flags = *o.chain ? chain_bit : 0;
    }
    return 0;
}

// Works out each object's length, size field and runs. Data kept in the inode needs no runs, and
// runs from the recipe are taken over; the rest is given sectors from the data zones, object by
// object in recipe order.
int allocate_runs(const image_recipe &recipe, plan *p, std::string *error)
{
    // The first sector not yet handed out in each zone. It only moves forward, and the zones do
    // not overlap, so two objects allocated here never share a sector. Runs from the recipe do not
    // move it.
    std::vector<uint64_t> cursor;
    for (const zone_recipe &z : recipe.zones)
        cursor.push_back(z.start);
    for (size_t i = 0; i < recipe.objects.size(); i++) {
        const object_recipe &o = recipe.objects[i];
        placed_object &po = p->objects[i];
        if (data_length(o, &po.length, error) != 0)
            return -1;
        if (size_field(o, po.length, &po.size, error) != 0)
            return -1;
        if (o.in_inode) {
            if (!o.runs.empty())
                return fail(error, object_name(o) + "data in the inode has no runs");
            if (po.length > inode_data_max)
                return fail(error, object_name(o) + std::to_string(po.length) +
                                       " bytes do not fit in the inode (at most 452)");
            continue;
        }
        if (!o.runs.empty()) {
            if (o.runs.size() > inode_runs_max)
                return fail(error, object_name(o) + "an inode holds at most 56 runs");
            // Taken as they stand, not compared with the zones or the length. write_object skips
            // what lies outside MFS and stops when the runs are full.
            po.runs = o.runs;
            continue;
        }
        // Data counted in units_chunks takes whole chunks, even for a single byte; other data
        // takes whole sectors, so 1300 bytes need 3.
        uint64_t need = o.units == units_chunks
                            ? (po.length + units_chunks - 1) / units_chunks * (units_chunks / sector_bytes)
                            : (po.length + sector_bytes - 1) / sector_bytes;
        // An object without data keeps an inode with no runs.
        if (need == 0)
            continue;
        std::vector<size_t> order;
        // A zone named by the recipe comes first and the other data zones follow as overflow; a
        // negative number means no preference.
        if (o.zone >= 0) {
            if (size_t(o.zone) >= recipe.zones.size() || recipe.zones[o.zone].type == zone_inode)
                return fail(error, object_name(o) + "zone " + std::to_string(o.zone) + " is not a data zone");
            order.push_back(size_t(o.zone));
        }
        for (size_t z = 0; z < recipe.zones.size(); z++)
            if (recipe.zones[z].type != zone_inode && int(z) != o.zone)
                order.push_back(z);
        // need counts down to 0 below; the full amount is kept for the error text.
        uint64_t wanted = need;
        for (size_t z : order) {
            uint64_t end = uint64_t(recipe.zones[z].start) + recipe.zones[z].sectors;
            // Each turn adds one run, as long as the need, the zone's end, the recipe's run limit
            // and the next boundary allow. 700 sectors with a run limit of 300 become runs of 300,
            // 300 and 100, when no boundary comes between.
            while (need > 0 && cursor[z] < end) {
                uint64_t take = std::min(need, end - cursor[z]);
                if (o.run_limit)
                    take = std::min<uint64_t>(take, o.run_limit);
                // A run is read in one call from one device, so it must not cross a boundary.
                uint32_t device = 0, device_sector = 0, room = 0;
                if (map_sector(p->map, static_cast<uint32_t>(cursor[z]), &device, &device_sector, &room) != 0)
                    return fail(error, object_name(o) + "zone " + std::to_string(z) + " sector " +
                                           std::to_string(cursor[z]) + " lies beyond the device files");
                take = std::min<uint64_t>(take, room);
                po.runs.push_back({static_cast<uint32_t>(cursor[z]), static_cast<uint32_t>(take)});
                cursor[z] += take;
                need -= take;
            }
            if (need == 0)
                break;
        }
        if (need > 0)
            return fail(error, object_name(o) + "needs " + std::to_string(wanted) +
                                   " sectors; the data zones have only " + std::to_string(wanted - need) + " free");
        // How many runs it takes is known only after the splitting. At 8 bytes each, 56 runs fill
        // 448 of the inode's 452 data bytes.
        if (po.runs.size() > inode_runs_max)
            return fail(error, object_name(o) + "needs " + std::to_string(po.runs.size()) +
                                   " runs; an inode holds at most 56");
    }
    return 0;
}

// Turns a slot number into a sector by counting through the inode zones as if they were one array;
// base is the number of slots in the zones before. With zones of 10 and 20 slots, slot 12 is
// number 2 of the second zone.
uint32_t slot_sector(const image_recipe &recipe, uint32_t slot)
{
    uint64_t base = 0;
    for (const zone_recipe &z : recipe.zones) {
        if (z.type != zone_inode)
            continue;
        uint64_t n = z.sectors / layout::slot_sectors;
        if (slot < base + n)
            return static_cast<uint32_t>(z.start + layout::slot_sectors * (slot - base));
        base += n;
    }
    return 0; // not reached: slots are below inode_count
}

// Writes a structure that must land inside MFS.
int write_structure(device_writer &w, uint32_t sector, unsigned char *data, uint32_t count, const std::string &what,
                    std::string *error)
{
    // Gets the number of sectors that map nowhere. For a structure a single one is an error, while
    // write_object lets object data pass over them.
    uint32_t unmapped = 0;
    if (w.write_mfs(sector, data, count, &unmapped, error) != 0)
        return -1;
    if (unmapped)
        return fail(error, what + " at sector " + std::to_string(sector) + " lies outside MFS");
    return 0;
}

// Writes disk block 0 and then one block per partition, at disk sectors 1 to n. Each entry repeats
// the number of entries, so a reader knows how many there are from the first one.
int write_partition_map(const image_recipe &recipe, const plan &p, device_writer &w, std::string *error)
{
    unsigned char s[sector_bytes] = {0};
    uint64_t disk = 0;
    for (uint32_t d : p.map.device_sectors)
        disk += d;
    put_be16(s, layout::disk_signature);
    put_be16(s + layout::disk_block_size, sector_bytes);
    // The field has 32 bits, so a larger disk is given as 0xFFFFFFFF sectors.
    put_be32(s + layout::disk_block_count, disk > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(disk));
    if (w.write_raw(0, s, 1, error) != 0)
        return -1;
    uint32_t entries = static_cast<uint32_t>(recipe.partitions.size());
    for (uint32_t i = 0; i < entries; i++) {
        const partition_recipe &ps = recipe.partitions[i];
        // The buffer still holds the block written before. The zeros also end the name and type,
        // which plan_partitions kept to 31 bytes.
        std::memset(s, 0, sizeof s);
        put_be16(s + layout::pm_signature, ps.signature);
        put_be32(s + layout::pm_map_entries, entries);
        put_be32(s + layout::pm_start, p.partition_starts[i]);
        put_be32(s + layout::pm_sectors, ps.sectors);
        std::memcpy(s + layout::pm_name, ps.name.data(), ps.name.size());
        std::memcpy(s + layout::pm_type, ps.type.data(), ps.type.size());
        put_be32(s + layout::pm_data_count, ps.sectors);
        uint32_t unmapped = 0;
        if (w.write_disk(i + 1, s, 1, &unmapped, error) != 0)
            return -1;
        if (unmapped)
            return fail(error, "the partition map lies beyond the devices");
    }
    return 0;
}

// Fills the super block from the plan, with the recipe's own values in place of the computed ones
// where it gives them. The CRC has to come last, as it covers the fields set before it.
int write_super_block(const image_recipe &recipe, const plan &p, device_writer &w, std::string *error)
{
    const superblock_recipe &sb = recipe.superblock;
    unsigned char s[sector_bytes] = {0};
    put_be32(s + layout::sb_magic, sb.magic ? *sb.magic : super_magic);
    std::string devlist;
    if (sb.devlist) {
        devlist = *sb.devlist;
    } else {
        // The paths are joined by single spaces, as in "a.img b.img"; a devlist in the recipe
        // replaces them, even an empty one.
        for (const device_recipe &d : recipe.devices)
            devlist += (devlist.empty() ? "" : " ") + d.path;
    }
    // A text as long as the field is refused as well, so that a zero byte always ends it.
    if (devlist.size() >= layout::sb_devlist_bytes)
        return fail(error, "the device list \"" + devlist +
                               "\" is too long for the super block (at most 127 bytes): give devlist");
    std::memcpy(s + layout::sb_devlist, devlist.data(), devlist.size());
    put_be32(s + layout::sb_total_secs, sb.total_secs ? *sb.total_secs : p.mfs_total);
    // The first zone's map is the head of the chain that write_zone_maps links; from there a
    // reader finds the others. With no_zonemap the two fields stay 0.
    if (!recipe.zones.empty() && !sb.no_zonemap) {
        put_be32(s + layout::sb_zonemap_ptr, p.map_sector[0]);
        put_be32(s + layout::sb_zonemap_size, recipe.zones[0].map_sectors);
    }
    // One more than the highest fsid, and at least 1: objects 3 and 7 give 8. The sum is made in
    // 64 bits, as the highest 32-bit fsid plus 1 would overflow.
    int64_t next_fsid = 1;
    for (const object_recipe &o : recipe.objects)
        next_fsid = std::max<int64_t>(next_fsid, int64_t(o.fsid) + 1);
    put_be32(s + layout::sb_next_fsid, static_cast<uint32_t>(next_fsid));
    // The CRC is computed while its own field holds the placeholder, and then takes its place.
    // Whoever checks it has to put the placeholder back first.
    put_be32(s + layout::sb_crc, layout::crc_placeholder);
    uint32_t c = crc(s, layout::sb_crc_length);
    // The complement differs from the right sum in every bit, so a bad_crc block cannot pass a
    // check.
    put_be32(s + layout::sb_crc, sb.bad_crc ? ~c : c);

    // The writer gets the buffer as non-const and may change it, so the bytes for a second write
    // are set aside first.
    unsigned char copy[sector_bytes];
    std::memcpy(copy, s, sizeof s);
    if (write_structure(w, 0, s, 1, "the super block", error) != 0)
        return -1;
    // The reader's first look is at the first device's sector 0, unmapped.
    uint32_t device = 0, device_sector = 0, room = 0;
    map_sector(p.map, 0, &device, &device_sector, &room);
    // Where the map puts MFS sector 0 somewhere else, the block is written a second time at the
    // place of that first look. A partitioned disk is left out, since its sector 0 holds the block
    // from write_partition_map.
    if (!p.map.partitioned && (device != 0 || device_sector != 0))
        return w.write_raw(0, copy, 1, error);
    return 0;
}

// Writes the zone maps and links them in recipe order, each naming the sector and size of the
// next. The last one's link stays zero, which ends the chain.
int write_zone_maps(const image_recipe &recipe, const plan &p, device_writer &w, std::string *error)
{
    for (size_t i = 0; i < recipe.zones.size(); i++) {
        const zone_recipe &z = recipe.zones[i];
        std::vector<unsigned char> m(size_t(z.map_sectors) * sector_bytes, 0);
        unsigned char *h = m.data();
        // stored_sector and stored_start change only what the header says; the map is still
        // written at its planned sector.
        put_be32(h + layout::zm_sector, z.stored_sector ? *z.stored_sector : p.map_sector[i]);
        put_be32(h + layout::zm_zonemap_size, z.map_sectors);
        if (i + 1 < recipe.zones.size()) {
            put_be32(h + layout::zm_next_zonemap, p.map_sector[i + 1]);
            put_be32(h + layout::zm_next_zonemap_size, recipe.zones[i + 1].map_sectors);
        }
        put_be32(h + layout::zm_type, z.type);
        put_be32(h + layout::zm_start, z.stored_start ? *z.stored_start : z.start);
        put_be32(h + layout::zm_size, z.sectors);
        put_be32(h + layout::zm_crc, layout::crc_placeholder);
        // The sum runs over all of the map's sectors, not just the header, so anything added to
        // the map has to be in place before this.
        uint32_t c = crc(m.data(), m.size());
        put_be32(h + layout::zm_crc, z.bad_crc ? ~c : c);
        if (write_structure(w, p.map_sector[i], m.data(), z.map_sectors,
                            at_line(z.line) + "the map of zone " + std::to_string(i), error) != 0)
            return -1;
    }
    return 0;
}

// Streams an object's bytes from its source.
class source_reader {
public:
    // Keeps a reference, so the data_source has to outlive the reader.
    explicit source_reader(const data_source &d) : d_(d) {}
    ~source_reader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    source_reader(const source_reader &) = delete;
    source_reader &operator=(const source_reader &) = delete;
    int open(std::string *error)
    {
        if (d_.kind != data_source::file)
            return 0;
        fd_ = ::open(d_.path.c_str(), O_RDONLY);
        if (fd_ < 0)
            return fail(error, "cannot read " + d_.path + ": " + std::strerror(errno));
        return 0;
    }
    // Fills n bytes (fewer only when a file ends early); -1 on a read error.
    int64_t read(unsigned char *out, size_t n, std::string *error)
    {
        switch (d_.kind) {
        case data_source::none:
            return 0;
        case data_source::bytes: {
            // offset_ never passes the end of the data, so this cannot wrap. At the end n becomes
            // 0, which tells the caller that there is no more.
            size_t left = d_.data.size() - size_t(offset_);
            if (n > left)
                n = left;
            std::memcpy(out, d_.data.data() + offset_, n);
            break;
        }
        case data_source::pattern:
            // Passing the offset lets each piece go on where the last one stopped.
            pattern_fill(d_.seed, offset_, out, n);
            break;
        case data_source::file: {
            size_t done = 0;
            // read may give less than asked, so it is repeated until n bytes are there or the file
            // ends; one interrupted by a signal is simply tried again.
            while (done < n) {
                ssize_t r = ::read(fd_, out + done, n - done);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    return fail(error, "cannot read " + d_.path + ": " + std::strerror(errno));
                if (r == 0)
                    break;
                done += size_t(r);
            }
            n = done;
            break;
        }
        }
        // Serves the bytes and pattern sources; an open file keeps its own position.
        offset_ += n;
        return int64_t(n);
    }

private:
    const data_source &d_;
    int fd_ = -1;
    uint64_t offset_ = 0;
};

// Writes an object's inode and then its data, run by run. The source is opened first, so that a
// file that cannot be opened fails before the inode is written. buffer is lent by build for all
// objects and has to hold chunk_sectors sectors.
int write_object(const image_recipe &recipe, const object_recipe &o, const placed_object &po, device_writer &w,
                 std::vector<unsigned char> &buffer, std::string *error)
{
    source_reader source(o.data);
    if (source.open(error) != 0)
        return -1;
    unsigned char inode[sector_bytes] = {0};
    put_be32(inode + layout::in_id, static_cast<uint32_t>(o.fsid));
    put_be32(inode + layout::in_units, o.units);
    put_be32(inode + layout::in_size, po.size);
    inode[layout::in_type] = o.type;
    put_be32(inode + layout::in_flags, po.flags);
    // The recipe may state a count that differs from the runs stored below.
    put_be32(inode + layout::in_runs, o.run_count ? *o.run_count : static_cast<uint32_t>(po.runs.size()));
    // The same area of the inode holds either the object's bytes or its runs: run i lies 8 * i
    // bytes in, first its sector, then its count.
    if (o.in_inode) {
        if (source.read(inode + layout::in_data, size_t(po.length), error) < 0)
            return -1;
    } else {
        for (size_t i = 0; i < po.runs.size(); i++) {
            put_be32(inode + layout::in_data + 8 * i, po.runs[i].sector);
            put_be32(inode + layout::in_data + 8 * i + 4, po.runs[i].count);
        }
    }
    if (write_structure(w, slot_sector(recipe, po.slot), inode, 1, object_name(o) + "inode", error) != 0)
        return -1;
    if (o.in_inode)
        return 0;

    uint64_t left = po.length;
    for (const run &r : po.runs) {
        uint32_t done = 0;
        // Ends when the run is full or the data is used up, so sectors of a run beyond the data
        // are not written here. A run of 5000 sectors with enough data goes out in pieces of 2048,
        // 2048 and 904.
        while (left > 0 && done < r.count) {
            uint32_t n = std::min(r.count - done, chunk_sectors);
            size_t bytes = size_t(std::min<uint64_t>(left, uint64_t(n) * sector_bytes));
            int64_t got = source.read(buffer.data(), bytes, error);
            if (got < 0)
                return -1;
            if (got == 0)
                return 0; // a file that shrank: the rest stays zero
            // A piece that ends inside a sector is filled up with zeros, which also clears what an
            // earlier piece left in the buffer: 1300 bytes make 3 sectors with 236 zeros at the
            // end.
            uint32_t sectors = static_cast<uint32_t>((size_t(got) + sector_bytes - 1) / sector_bytes);
            std::memset(buffer.data() + got, 0, size_t(sectors) * sector_bytes - size_t(got));
            // Explicit runs may point anywhere, also outside MFS: what maps nowhere is skipped.
            uint32_t unmapped = 0;
            if (w.write_mfs(r.sector + done, buffer.data(), sectors, &unmapped, error) != 0)
                return -1;
            done += sectors;
            left -= uint64_t(got);
        }
    }
    return 0;
}

// Puts the catalog beside the first device: images/disk.img gives images/NowShowing.catalog, and a
// bare disk.img the name alone. It needs at least one device, which plan_layout has checked by
// then.
std::string default_catalog_path(const image_recipe &recipe)
{
    const std::string &first = recipe.devices[0].path;
    size_t slash = first.rfind('/');
    return slash == std::string::npos ? "NowShowing.catalog" : first.substr(0, slash + 1) + "NowShowing.catalog";
}

} // namespace

int build(const image_recipe &given, build_result *result, std::string *error)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    image_recipe with_database;
    if (given.database) {
        with_database = given;
        with_database.database.reset();
        if (add_database(*given.database, &with_database, error) != 0)
            return -1;
    }
    const image_recipe &recipe = given.database ? with_database : given;
    plan p;
    p.objects.resize(recipe.objects.size());
    if (plan_layout(recipe, &p, error) != 0)
        return -1;
    if (place_inodes(recipe, &p, error) != 0)
        return -1;
    if (allocate_runs(recipe, &p, error) != 0)
        return -1;

    std::string catalog;
    if (!recipe.catalog_path.empty() || !recipe.recordings.empty()) {
        catalog = recipe.catalog_path.empty() ? default_catalog_path(recipe) : recipe.catalog_path;
        if (write_catalog(recipe, catalog, error) != 0)
            return -1;
    }

    device_writer w(p.map, recipe.swap16);
    if (w.create(recipe.devices, error) != 0)
        return -1;
    if (p.map.partitioned && write_partition_map(recipe, p, w, error) != 0)
        return -1;
    if (write_super_block(recipe, p, w, error) != 0)
        return -1;
    if (write_zone_maps(recipe, p, w, error) != 0)
        return -1;
    std::vector<unsigned char> buffer(size_t(chunk_sectors) * sector_bytes);
    for (size_t i = 0; i < recipe.objects.size(); i++)
        if (write_object(recipe, recipe.objects[i], p.objects[i], w, buffer, error) != 0)
            return -1;
    if (w.close_all(error) != 0)
        return -1;

    if (result) {
        *result = build_result();
        result->mfs_sectors = p.mfs_total;
        result->inode_count = p.inode_count;
        result->zone_map_sectors = p.map_sector;
        result->catalog_path = catalog;
        for (size_t i = 0; i < recipe.objects.size(); i++) {
            built_object b;
            b.fsid = recipe.objects[i].fsid;
            b.slot = p.objects[i].slot;
            b.inode_sector = slot_sector(recipe, b.slot);
            b.chain_flags = p.objects[i].flags;
            b.runs = p.objects[i].runs;
            b.data_bytes = p.objects[i].length;
            result->objects.push_back(b);
        }
    }
    return 0;
}

} // namespace mfsimage
