// A small reader of MFS images, written apart from the builder so that tests
// check the builder's output against the on-disk format rather than against
// itself. It takes the disk as the recorder does: devices in whole 1024-sector
// units, the Apple partition map, big-endian fields, optional halfword swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view {

using bytes = std::vector<unsigned char>;

uint32_t be32(const unsigned char *p);
uint16_t be16(const unsigned char *p);
// Reflected CRC-32 0xEDB88320, no inversion; bitwise, unlike the builder's table.
uint32_t crc(const unsigned char *p, size_t n);
// The checksum of a record whose CRC field sits at `field`, with 0xDEADF00D there.
uint32_t record_crc(bytes record, size_t length, size_t field);
uint32_t hash(int32_t fsid, uint32_t slots);

struct zone {
    uint32_t map_sector, sector_field, next, next_size, type, stored_crc, computed_crc, start, size;
};

struct inode {
    uint32_t id, units, size, flags, runs;
    uint8_t type;
    bytes raw; // the whole sector
};

class image_view {
public:
    // Opens the device files; reads the partition map when sector 0 carries one.
    bool open(const std::vector<std::string> &paths, bool swap16);
    // One disk sector (halfwords put back in order), or empty when it is beyond the devices.
    bytes disk_sector(uint64_t sector) const;
    bytes mfs_sector(uint64_t sector) const;
    // count sectors read as the recorder reads them: the first sector is mapped, and
    // all of them come from that device, one after another. Empty if any is missing.
    bytes read_run(uint64_t sector, uint32_t count) const;
    bool swapped() const { return swap16_; }

    bool partitioned = false;
    std::vector<std::pair<uint32_t, uint32_t>> mfs_partitions; // (start, size) in map order
    std::vector<std::string> partition_types;                  // every entry, in map order
    uint64_t mfs_total = 0;

    // After load(): the super block and the zone chain.
    bool load(std::string *problem);
    bytes super_block;
    std::vector<zone> zones;
    uint32_t inode_count = 0;

    uint32_t slot_sector(uint32_t slot) const; // 0 when outside the zones
    // Probes from the fsid's hash along the chain bits. Returns false if not found.
    bool find(int32_t fsid, inode *out, uint32_t *slot = nullptr) const;
    // The object's bytes as the recorder reads them: in-inode data, or its runs in order
    // (each run read with read_run).
    bytes object_data(const inode &in) const;
    uint64_t object_size(const inode &in) const;

private:
    // MFS sector -> disk sector; false beyond the MFS partitions.
    bool disk_of(uint64_t sector, uint64_t *disk) const;
    std::vector<std::string> paths_;
    std::vector<uint64_t> sizes_; // whole 1024-sector units
    bool swap16_ = false;
};

} // namespace view
