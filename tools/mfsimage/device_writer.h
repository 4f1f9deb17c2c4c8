// Writes sectors into the device files of an image, through the address mapping.
#pragma once

#include "mfsimage.h"

#include <string>
#include <vector>

namespace mfsimage {

class device_writer {
public:
    device_writer(const disk_map &map, bool swap16) : map_(map), swap16_(swap16) {}
    ~device_writer();
    device_writer(const device_writer &) = delete;
    device_writer &operator=(const device_writer &) = delete;

    // Creates (truncates) every device file at its size; the content starts all zero
    // and stays sparse where nothing is written.
    int create(const std::vector<device_recipe> &devices, std::string *error);
    // Writes count whole sectors at an MFS sector, split where the mapping splits.
    // Sectors that map nowhere are skipped and counted in *unmapped. The data is
    // clobbered (halfwords swapped in place when the image is swapped).
    int write_mfs(uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped, std::string *error);
    // The same for disk sectors (the partition map).
    int write_disk(uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped, std::string *error);
    // Writes straight to device 0 from its first sector, bypassing the mapping.
    int write_raw(uint32_t sector, unsigned char *data, uint32_t count, std::string *error);
    int close_all(std::string *error);

private:
    using mapping = int (*)(const disk_map &, uint32_t, uint32_t *, uint32_t *, uint32_t *);
    int write_mapped(mapping map, uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped,
                     std::string *error);
    int write_device(uint32_t device, uint32_t sector, unsigned char *data, uint32_t count, std::string *error);
    const disk_map &map_;
    bool swap16_;
    std::vector<int> fds_;
    std::vector<std::string> paths_;
};

} // namespace mfsimage
