// The sectors a vserver serves: image files concatenated the way the reader
// concatenates devices, seen through the disk's partition map when it has one.
#pragma once

#include "mfsimage.h"

#include <cstdint>
#include <string>
#include <vector>

class sector_source {
public:
    sector_source() = default;
    ~sector_source();
    sector_source(const sector_source &) = delete;
    sector_source &operator=(const sector_source &) = delete;

    // Opens the files read-only. Unless raw, a partition map on the first file
    // (signature 0x1492, or 0x9214 on a halfword-swapped disk) makes MFS the
    // concatenation of its MFS partitions.
    int open(const std::vector<std::string> &paths, bool raw, std::string *error);
    // Fills count sectors from an MFS sector; sectors that lie nowhere (also those
    // past sector 2^32 - 1) read as zeros.
    // -1 on a read error.
    int read(uint64_t sector, uint32_t count, unsigned char *out, std::string *error) const;
    uint32_t total_sectors() const { return mfsimage::map_total(map_); }
    size_t mfs_partitions() const { return map_.mfs_partitions.size(); }

private:
    int read_device(uint32_t device, uint64_t sector, uint32_t count, unsigned char *out, std::string *error) const;
    int read_partition_map(bool swapped, std::string *error);
    std::vector<int> fds_;
    std::vector<std::string> paths_;
    mfsimage::disk_map map_;
};
