/*
 * Serves sector reads from a list of files or devices taken together. open() comes first: it fills
 * the descriptors, the paths and the map, and looks for a partition map on the first device unless
 * told to read raw. read() then asks the map where each run of sectors lies and fetches it with
 * read_device(). Sectors that the map does not place, or that lie past a file's end, come back as
 * zeros; only a failing system call is an error.
 */
#include "sector_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr uint32_t sector = mfsimage::sector_bytes;
// Enough for any map the builder writes, and a bound on what a damaged one costs.
constexpr uint32_t map_entries_max = 256;

uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
} // namespace

sector_source::~sector_source()
{
    // Includes descriptors kept from an open() that failed halfway.
    for (int fd : fds_)
        ::close(fd);
}

int sector_source::read_device(uint32_t device, uint64_t first, uint32_t count, unsigned char *out,
                               std::string *error) const
{
    size_t want = size_t(count) * sector, done = 0;
    while (done < want) {
        // pread may deliver less than asked, so the loop goes on from done. It takes its own
        // offset, so the position open() leaves at the end of the file does not matter.
        ssize_t n = ::pread(fds_[device], out + done, want - done, off_t(first * sector + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "cannot read " + paths_[device] + ": " + std::strerror(errno);
            return -1;
        }
        if (n == 0)
            break; // past the end of the file: zeros
        done += size_t(n);
    }
    std::memset(out + done, 0, want - done);
    return 0;
}

int sector_source::read_partition_map(bool swapped, std::string *error)
{
    unsigned char entry[sector];
    // One entry is assumed until the first has been read, since that entry holds the real count.
    // Entry i lies in disk sector i + 1, after the signature sector.
    uint32_t entries = 1;
    for (uint32_t i = 0; i < entries && i < map_entries_max; i++) {
        uint32_t device = 0, device_sector = 0, room = 0;
        if (mfsimage::map_disk_sector(map_, i + 1, &device, &device_sector, &room) != 0)
            break;
        if (read_device(device, device_sector, 1, entry, error) != 0)
            return -1;
        // Each pair of bytes is exchanged before any field is looked at. This covers the map
        // entries only; read() returns sectors as stored.
        if (swapped)
            for (uint32_t k = 0; k < sector; k += 2)
                std::swap(entry[k], entry[k + 1]);
        if (entry[0] != 'P' || entry[1] != 'M')
            break;
        if (i == 0)
            entries = be32(entry + 4);
        // Ends the 32-byte field at offset 48, so that strcmp cannot run past it.
        entry[48 + 31] = 0;
        if (std::strcmp(reinterpret_cast<char *>(entry + 48), "MFS") == 0)
            map_.mfs_partitions.push_back({be32(entry + 8), be32(entry + 12)});
    }
    map_.partitioned = !map_.mfs_partitions.empty();
    return 0;
}

int sector_source::open(const std::vector<std::string> &paths, bool raw, std::string *error)
{
    for (const std::string &p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0) {
            *error = "cannot open " + p + ": " + std::strerror(errno);
            return -1;
        }
        // Stored before the size is asked for, so the destructor closes it if lseek fails. The
        // index here is the device number in the map.
        fds_.push_back(fd);
        paths_.push_back(p);
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            *error = "cannot size " + p + ": " + std::strerror(errno);
            return -1;
        }
        // A partial sector at the end is not counted, and counts beyond 32 bits are held at the
        // largest value.
        uint64_t sectors = uint64_t(end) / sector;
        map_.device_sectors.push_back(sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sectors));
    }
    if (raw || fds_.empty())
        return 0;
    unsigned char first[sector];
    if (read_device(0, 0, 1, first, error) != 0)
        return -1;
    // The same two signature bytes in either order tell whether the image is byte-swapped. With
    // neither, the map stays unpartitioned.
    if (first[0] == 0x14 && first[1] == 0x92)
        return read_partition_map(false, error);
    if (first[0] == 0x92 && first[1] == 0x14)
        return read_partition_map(true, error);
    return 0;
}

int sector_source::read(uint64_t first, uint32_t count, unsigned char *out, std::string *error) const
{
    uint64_t at = first;
    while (count > 0) {
        uint32_t device = 0, device_sector = 0, room = 0;
        // An unmapped sector advances by one only, as the next may be mapped again. Mapped runs go
        // up to room: 10 sectors with room for 4 are read as 4, then looked up again for the other
        // 6.
        uint32_t n = 1;
        // The position is kept in 64 bits, so a read running past the 32-bit range gives zeros
        // instead of wrapping to sector 0.
        if (at <= 0xFFFFFFFFull && mfsimage::map_sector(map_, uint32_t(at), &device, &device_sector, &room) == 0) {
            n = room < count ? room : count;
            if (read_device(device, device_sector, n, out, error) != 0)
                return -1;
        } else {
            std::memset(out, 0, sector);
        }
        out += size_t(n) * sector;
        at += n;
        count -= n;
    }
    return 0;
}
