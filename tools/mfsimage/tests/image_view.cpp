/*
 * Reads MFS images back from device files for the tests, without calling the builder. Opening
 * records the device sizes and, when sector 0 calls for it, the partition map; loading then
 * follows the zone maps from the super block. A read goes from MFS sector to disk sector to a
 * device file, and undoes the halfword swap on the way. Lookup by fsid needs the zones and inode
 * count that loading collects, so the order is open, load, find, then the object's data.
 */
#include "image_view.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace view {

// Each byte is widened before the shift, since p[0] << 24 as an int could run into the sign bit.
// Bytes 00 00 10 00 give 4096.
uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const unsigned char *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// The register starts at 0, so empty input gives 0. Each byte enters at the low end and is shifted
// out low bit first.
uint32_t crc(const unsigned char *p, size_t n)
{
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

// The record is taken by value: the placeholder goes into a copy, and the caller's stored CRC
// stays as read. Both field + 4 and length must lie within the record.
uint32_t record_crc(bytes record, size_t length, size_t field)
{
    const unsigned char placeholder[4] = {0xDE, 0xAD, 0xF0, 0x0D};
    std::memcpy(record.data() + field, placeholder, 4);
    return crc(record.data(), length);
}

// The product wraps at 32 bits before the remainder is taken, and the cast gives negative fsids a
// defined result. For fsid 1 and 3072 slots, 67289 % 3072 = 2777.
uint32_t hash(int32_t fsid, uint32_t slots)
{
    return slots ? uint32_t(uint32_t(fsid) * 67289u) % slots : 0;
}

bool image_view::open(const std::vector<std::string> &paths, bool swap16)
{
    paths_ = paths;
    swap16_ = swap16;
    sizes_.clear();
    for (const std::string &p : paths) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0)
            return false;
        uint64_t sectors = uint64_t(st.st_size) / 512;
        // Rounds down to whole units: a file of 5000 sectors counts as 4096.
        sizes_.push_back(sectors / 1024 * 1024);
    }
    mfs_total = 0;
    for (uint64_t s : sizes_)
        mfs_total += s;
    // Sector 0 is read from the first file itself, like the recorder's first look.
    bytes first(512);
    int fd = ::open(paths[0].c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, first.data(), 512, 0) != 512) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    if (swap16_)
        for (size_t i = 0; i < 512; i += 2)
            std::swap(first[i], first[i + 1]);
    partitioned = be16(first.data()) == 0x1492;
    if (!partitioned)
        return true;
    bytes e1 = disk_sector(1);
    if (e1.empty())
        return false;
    // The first entry says how many there are; the loop stops at 64 even if it claims more.
    uint32_t n = be32(e1.data() + 4);
    uint64_t total = 0;
    for (uint32_t i = 0; i < n && i < 64; i++) {
        bytes e = disk_sector(1 + i);
        if (e.empty())
            return false;
        // One byte longer than the field, so that a type filling all 32 bytes still ends in a NUL.
        char type[33] = {0};
        std::memcpy(type, e.data() + 48, 32);
        partition_types.push_back(type);
        if (std::strcmp(type, "MFS") == 0) {
            mfs_partitions.push_back({be32(e.data() + 8), be32(e.data() + 12)});
            total += be32(e.data() + 12) / 1024 * 1024;
        }
    }
    // Replaces the sum over the devices: with a map only MFS partitions count, each rounded down
    // on its own.
    mfs_total = total;
    return true;
}

bytes image_view::disk_sector(uint64_t sector) const
{
    uint64_t base = 0;
    for (size_t i = 0; i < sizes_.size(); i++) {
        if (sector < base + sizes_[i]) {
            bytes s(512);
            int fd = ::open(paths_[i].c_str(), O_RDONLY);
            if (fd < 0)
                return {};
            ssize_t n = ::pread(fd, s.data(), 512, off_t((sector - base) * 512));
            ::close(fd);
            if (n != 512)
                return {};
            if (swap16_)
                for (size_t k = 0; k < 512; k += 2)
                    std::swap(s[k], s[k + 1]);
            return s;
        }
        base += sizes_[i];
    }
    return {};
}

// Lays the MFS partitions end to end. With partitions of 3000 and 20000 sectors, 2048 of the first
// are used, so MFS sector 2050 is sector 2 of the second.
bool image_view::disk_of(uint64_t sector, uint64_t *disk) const
{
    if (!partitioned) {
        *disk = sector;
        return true;
    }
    uint64_t base = 0;
    for (const auto &p : mfs_partitions) {
        uint64_t size = p.second / 1024 * 1024;
        if (sector < base + size) {
            *disk = p.first + (sector - base);
            return true;
        }
        base += size;
    }
    return false;
}

bytes image_view::mfs_sector(uint64_t sector) const
{
    uint64_t disk = 0;
    return disk_of(sector, &disk) ? disk_sector(disk) : bytes();
}

// Only the first sector goes through disk_of, so a run that crosses a partition seam reads on into
// whatever follows on the disk.
bytes image_view::read_run(uint64_t sector, uint32_t count) const
{
    uint64_t disk = 0;
    if (!disk_of(sector, &disk))
        return {};
    uint64_t base = 0;
    for (size_t i = 0; i < sizes_.size(); i++) {
        if (disk < base + sizes_[i]) {
            bytes out(size_t(count) * 512);
            int fd = ::open(paths_[i].c_str(), O_RDONLY);
            if (fd < 0)
                return {};
            ssize_t n = ::pread(fd, out.data(), out.size(), off_t((disk - base) * 512));
            ::close(fd);
            if (n != ssize_t(out.size()))
                return {};
            if (swap16_)
                for (size_t k = 0; k < out.size(); k += 2)
                    std::swap(out[k], out[k + 1]);
            return out;
        }
        base += sizes_[i];
    }
    return {};
}

bool image_view::load(std::string *problem)
{
    super_block = mfs_sector(0);
    if (super_block.empty()) {
        *problem = "no MFS sector 0";
        return false;
    }
    zones.clear();
    inode_count = 0;
    uint32_t next = be32(super_block.data() + 196), size = be32(super_block.data() + 204);
    // The limit of 1000 ends the walk if the chain loops.
    while (next != 0 && zones.size() < 1000) {
        bytes m = read_run(next, size);
        if (m.empty() || size == 0) {
            *problem = "zone map at " + std::to_string(next) + " unreadable";
            return false;
        }
        const unsigned char *h = m.data();
        zone z{next,
               be32(h),
               be32(h + 12),
               be32(h + 20),
               be32(h + 32),
               be32(h + 40),
               record_crc(m, m.size(), 40),
               be32(h + 44),
               be32(h + 52)};
        zones.push_back(z);
        // An inode takes two sectors, so a zone of 1024 sectors adds 512 slots.
        if (z.type == 0)
            inode_count += z.size / 2;
        next = z.next;
        size = z.next_size;
    }
    return true;
}

// Slots are numbered through the inode zones in chain order. With one such zone at 1024, slot 17
// is at 1024 + 2 * 17 = 1058.
uint32_t image_view::slot_sector(uint32_t slot) const
{
    uint32_t base = 0;
    for (const zone &z : zones) {
        if (z.type != 0)
            continue;
        if (slot < base + z.size / 2)
            return z.start + 2 * (slot - base);
        base += z.size / 2;
    }
    return 0;
}

bool image_view::find(int32_t fsid, inode *out, uint32_t *slot) const
{
    if (inode_count == 0)
        return false;
    uint32_t h0 = hash(fsid, inode_count), h = h0;
    for (;;) {
        bytes s = mfs_sector(slot_sector(h));
        if (s.empty())
            return false;
        inode in{be32(s.data()),
                 be32(s.data() + 20),
                 be32(s.data() + 24),
                 be32(s.data() + 52),
                 be32(s.data() + 56),
                 s[40],
                 s};
        // h moves on before the tests below, so the slot just read is kept for the caller.
        uint32_t here = h;
        h = (h + 1) % inode_count;
        bool chained = in.flags & 0x80000000u;
        // Ends at a clear chain bit, at the fsid itself, or when h is back at its start after a
        // full round.
        if (!chained || in.id == uint32_t(fsid) || h == h0) {
            if (in.id != uint32_t(fsid))
                return false;
            *out = in;
            if (slot)
                *slot = here;
            return true;
        }
    }
}

uint64_t image_view::object_size(const inode &in) const
{
    // In units of 0x20000 the size counts chunks of 131072 bytes: 4 means 524288.
    return in.units == 0x20000 ? uint64_t(in.size) * 131072 : in.size;
}

bytes image_view::object_data(const inode &in) const
{
    uint64_t size = object_size(in);
    // No runs means the data sits in the inode's own sector, from byte 60 on: 512 - 60 = 452 bytes
    // at most.
    if (in.runs == 0) {
        size_t n = size < 452 ? size_t(size) : 452;
        return bytes(in.raw.begin() + 60, in.raw.begin() + 60 + long(n));
    }
    bytes out;
    for (uint32_t r = 0; r < in.runs && r < 56 && out.size() < size; r++) {
        uint32_t start = be32(in.raw.data() + 60 + 8 * r), count = be32(in.raw.data() + 64 + 8 * r);
        bytes data = read_run(start, count);
        // An unreadable run ends the data early, so the caller gets fewer bytes than object_size
        // says.
        if (data.empty())
            return out;
        out.insert(out.end(), data.begin(), data.end());
    }
    if (out.size() > size)
        out.resize(size_t(size));
    return out;
}

} // namespace view
