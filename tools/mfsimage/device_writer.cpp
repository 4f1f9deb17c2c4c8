/*
 * Writes sector data into a set of device files. The files are created at full size first, because
 * every later write looks up its descriptor by device index. Mapped writes are cut into pieces
 * that are contiguous on one device, and these, like raw writes, end in one routine that swaps
 * bytes if asked and writes at an absolute offset. No file position is shared, so writes may come
 * in any order.
 */
#include "device_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace mfsimage {

device_writer::~device_writer()
{
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

// Entry i takes its size from map_.device_sectors[i], so the list must not be longer than the
// map's.
int device_writer::create(const std::vector<device_recipe> &devices, std::string *error)
{
    for (size_t i = 0; i < devices.size(); i++) {
        const std::string &path = devices[i].path;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            *error = "cannot create " + path + ": " + std::strerror(errno);
            return -1;
        }
        // Recorded before sizing, so the destructor still closes the descriptor if ftruncate
        // fails.
        fds_.push_back(fd);
        paths_.push_back(path);
        off_t size = static_cast<off_t>(map_.device_sectors[i]) * sector_bytes;
        if (::ftruncate(fd, size) != 0) {
            *error = "cannot size " + path + ": " + std::strerror(errno);
            return -1;
        }
    }
    return 0;
}

int device_writer::write_device(uint32_t device, uint32_t sector, unsigned char *data, uint32_t count,
                                std::string *error)
{
    size_t length = size_t(count) * sector_bytes;
    // Swapped once, ahead of the loop, so a resumed partial write does not swap the same bytes
    // back.
    if (swap16_)
        for (size_t i = 0; i + 1 < length; i += 2)
            std::swap(data[i], data[i + 1]);
    off_t offset = static_cast<off_t>(sector) * sector_bytes;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fds_[device], data + done, length - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is reported as a full disk; retrying it could loop forever.
        if (n <= 0) {
            *error = "cannot write " + paths_[device] + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return -1;
        }
        done += size_t(n);
    }
    return 0;
}

int device_writer::write_mapped(mapping map, uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped,
                                std::string *error)
{
    while (count > 0) {
        uint32_t device = 0, device_sector = 0, room = 0;
        // An unmapped sector gives no room value, so the loop steps past it singly and tries the
        // next one.
        uint32_t n = 1;
        if (map(map_, sector, &device, &device_sector, &room) == 0) {
            n = room < count ? room : count;
            if (write_device(device, device_sector, data, n, error) != 0)
                return -1;
        } else {
            ++*unmapped;
        }
        sector += n;
        data += size_t(n) * sector_bytes;
        count -= n;
    }
    return 0;
}

int device_writer::write_mfs(uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped,
                             std::string *error)
{
    return write_mapped(map_sector, sector, data, count, unmapped, error);
}

int device_writer::write_disk(uint32_t sector, unsigned char *data, uint32_t count, uint32_t *unmapped,
                              std::string *error)
{
    return write_mapped(map_disk_sector, sector, data, count, unmapped, error);
}

int device_writer::write_raw(uint32_t sector, unsigned char *data, uint32_t count, std::string *error)
{
    return write_device(0, sector, data, count, error);
}

int device_writer::close_all(std::string *error)
{
    int status = 0;
    for (size_t i = 0; i < fds_.size(); i++) {
        // close runs before status is tested, so later files are still closed after a failure and
        // the first error is kept.
        if (fds_[i] >= 0 && ::close(fds_[i]) != 0 && status == 0) {
            *error = "cannot close " + paths_[i] + ": " + std::strerror(errno);
            status = -1;
        }
        // Stops the destructor from closing the same number again.
        fds_[i] = -1;
    }
    return status;
}

} // namespace mfsimage
