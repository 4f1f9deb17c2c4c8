// MFS sector address space over local devices (concatenated in list order,
// optionally through the partition map) or a remote vserver peer.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel_calls.h"
#include "mfs.h"
#include "mfs_control.h"
#include "mfs_messages.h"
#include "mfs_state.h"

namespace {

MfsState initial_state()
{
    MfsState s = {};
    // 0 is a valid descriptor, so "no connection" needs -1. The zeroed rest means no devices, no
    // zones and local storage.
    s.remote_fd = -1;
    return s;
}

void default_exit_hook(int status)
{
    exit(status);
}

mfs_exit_hook g_exit_hook = default_exit_hook;

// Copies n bytes and adds the terminator, so s may run on past them, as a word inside a device
// list does. The copy is allocated with malloc and released with free.
char *copy_text(const char *s, size_t n)
{
    char *p = static_cast<char *>(malloc(n + 1));
    if (p == nullptr)
        mfs_fatal(MSG_OUT_OF_MEMORY);
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// The device holding a disk sector, with the sector's place on it and the
// sectors left on the device from there; nullptr after printing
// "Failed to map sector".
const MfsDevice *map_to_device(uint64_t disk_sector, uint32_t *device_sector, uint32_t *room)
{
    uint64_t base = 0;
    for (const MfsDevice *d = g_mfs.devices; d->path != nullptr; ++d) {
        // With devices of 1024 and 2048 sectors, sector 1500 lies on the second one at 476, with
        // 1572 sectors left. The 64-bit base keeps the sum of the sizes from wrapping.
        if (disk_sector < base + d->sectors) {
            *device_sector = uint32_t(disk_sector - base);
            *room = d->sectors - *device_sector;
            return d;
        }
        base += d->sectors;
    }
    fprintf(stderr, MSG_MAP_SECTOR, int(disk_sector));
    return nullptr;
}

// The disk sector of an MFS sector through the partition map, with the sectors
// left in its partition from there; -1 after printing why.
int partition_map_sector(uint64_t sector, uint64_t *disk_sector, uint32_t *room)
{
    uint64_t base = 0;
    for (uint32_t i = 0; i < g_mfs.partition_count; ++i) {
        // The sectors past the last full rounding unit of a partition have no MFS address.
        // mfs_total_sectors rounds the same way, and the two must agree or the total would count
        // sectors that cannot be mapped.
        uint32_t usable = g_mfs.partitions[i].sectors / MFS_SIZE_ROUNDING * MFS_SIZE_ROUNDING;
        if (sector < base + usable) {
            uint32_t into = uint32_t(sector - base);
            *disk_sector = uint64_t(g_mfs.partitions[i].first) + into;
            *room = usable - into;
            return 0;
        }
        base += usable;
    }
    fprintf(stderr, MSG_PARTITION_MAP_SECTOR, int(sector));
    return -1;
}

// Reads are split at every partition end and every device end, so each sector
// comes from where its MFS address says. A sector outside MFS fails the read
// (at start-up the caller then ends the process; while serving, the request).
int local_read(void *buffer, uint32_t sector, uint32_t count)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const uint64_t want = uint64_t(count) * MFS_SECTOR_SIZE;
    uint64_t done = 0; // sectors read
    int status = 0;
    while (done < count) {
        // The sum is made in 64 bits so that a read running past the 32-bit range fails to map
        // instead of wrapping round to sector 0.
        const uint64_t mfs_sector = uint64_t(sector) + done;
        uint32_t piece = uint32_t(count - done);
        uint64_t disk_sector = mfs_sector;
        uint32_t room = 0;
        // An address goes through the partition map first and then to a device, and each step may
        // shorten the piece. With 100 sectors wanted, 60 left in the partition and 40 on the
        // device, this round reads 40 and the next one maps again from there.
        if (g_mfs.partition_map_read) {
            if (partition_map_sector(mfs_sector, &disk_sector, &room) < 0) {
                status = -1;
                break;
            }
            if (room < piece)
                piece = room;
        }
        uint32_t device_sector = 0;
        const MfsDevice *d = map_to_device(disk_sector, &device_sector, &room);
        if (d == nullptr) {
            status = -1;
            break;
        }
        if (room < piece)
            piece = room;
        unsigned char *into = out + done * MFS_SECTOR_SIZE;
        const int64_t got = kc_read_sectors(d->fd, into, device_sector, piece);
        if (got < 0 || uint64_t(got) != uint64_t(piece) * MFS_SECTOR_SIZE) {
            // Whole sectors from a short read are kept and a partial one is cleared below. With
            // 512-byte sectors, 1300 bytes count as two sectors and zeros start at byte 1024.
            if (got > 0)
                done = done + uint64_t(got) / MFS_SECTOR_SIZE;
            fprintf(stderr, MSG_READ_FAILED, piece, device_sector, d->path);
            status = -1;
            break;
        }
        done += piece;
    }
    if (status != 0) {
        // Never leave stale bytes where the caller expects data.
        std::memset(out + done * MFS_SECTOR_SIZE, 0, size_t(want - done * MFS_SECTOR_SIZE));
        fflush(stderr);
    }
    // The swap also runs after a failure, since the sectors that did arrive need it and the zeros
    // are not changed by it.
    if (g_mfs.swap16_mode)
        swap16_buffer(buffer, size_t(want));
    return status;
}

} // namespace

// The one storage state shared by the functions here: mfs_select_storage picks the source,
// mfs_open_device_list fills the local devices, the reads use them and mfs_close_storage returns
// it to the start.
MfsState g_mfs = initial_state();

void mfs_fatal(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fflush(stderr);
    mfs_exit_silently();
}

void mfs_exit_silently(void)
{
    fflush(stderr);
    // A hook may leave in its own way, but if it returns, the exit below still ends the process.
    // Callers can therefore count on mfs_fatal not coming back.
    g_exit_hook(1);
    exit(1);
}

void mfs_set_exit_hook(mfs_exit_hook hook)
{
    g_exit_hook = hook != nullptr ? hook : default_exit_hook;
}

int mfs_swap16_mode(void)
{
    return g_mfs.swap16_mode;
}

void mfs_close_storage(void)
{
    // The walk ends at the first null path. An entry whose open failed has a path to free but no
    // descriptor to close.
    for (MfsDevice *d = g_mfs.devices; d->path != nullptr; ++d) {
        if (d->fd >= 0)
            close(d->fd);
        free(d->path);
    }
    free(g_mfs.devlist_text);
    free(g_mfs.first_device);
    if (g_mfs.remote_fd >= 0)
        close(g_mfs.remote_fd);
    free(g_mfs.remote_host);
    for (uint32_t i = 0; i < g_mfs.zone_count; ++i)
        free(g_mfs.zones[i].map);
    // Clearing the pointers and counts makes a second call free nothing twice. It also drops the
    // modes, such as swap16_mode and readahead.
    g_mfs = initial_state();
}

void mfs_reset(void)
{
    mfs_close_storage();
    mfs_forget_inodes();
}

// A leading colon, as in ":host", selects a remote peer and connects at once. Any other text is
// only stored, and mfs_open_device_list opens the devices later.
void mfs_select_storage(const char *devlist)
{
    if (devlist[0] == ':') {
        const char *host = devlist + 1;
        int fd = vserver_connect(host);
        if (fd < 0)
            mfs_fatal(MSG_CONNECT_GAVE_UP, host);
        g_mfs.remote_fd = fd;
        // Reads go to the peer as soon as this is set, so it follows the successful connection.
        g_mfs.remote_host = copy_text(host, strlen(host));
        return;
    }
    g_mfs.devlist_text = copy_text(devlist, strlen(devlist));
}

const char *mfs_first_device_path(void)
{
    if (g_mfs.devlist_text != nullptr) {
        // The result belongs to the state, not to the caller, and the next call or
        // mfs_close_storage makes it invalid.
        free(g_mfs.first_device);
        g_mfs.first_device = copy_text(g_mfs.devlist_text, strcspn(g_mfs.devlist_text, " "));
        return g_mfs.first_device;
    }
    const char *device = getenv("MFS_DEVICE");
    if (device != nullptr)
        return device;
    fprintf(stderr, MSG_ASSUMING_DEVICE, MFS_DEFAULT_DEVICE);
    fflush(stderr);
    return MFS_DEFAULT_DEVICE;
}

// Opens the path directly, without the device list, the partition map or the 16-bit swap. The
// caller must pass a zeroed buffer, because a failed open returns 0 without writing to it.
int mfs_read_first_sector(const char *path, unsigned char sector[512])
{
    int fd = kc_open_device(path);
    if (fd < 0)
        return 0; // the buffer stays zero; the magic test rejects it
    int64_t got = kc_read_sectors(fd, sector, 0, 1);
    close(fd);
    if (got != int64_t(MFS_SECTOR_SIZE)) {
        std::memset(sector, 0, MFS_SECTOR_SIZE);
        fprintf(stderr, MSG_READ_FAILED, 1u, 0u, path);
        fflush(stderr);
        return -1;
    }
    return 0;
}

void mfs_open_device_list(const char *fallback_text)
{
    const char *text = g_mfs.devlist_text != nullptr ? g_mfs.devlist_text : fallback_text;
    uint32_t words = 1;
    // There is one word more than there are spaces, so two spaces in a row make an empty path
    // between them. The count is checked against the limit before the array is filled.
    for (const char *p = text; *p != '\0'; ++p)
        words += (*p == ' ');
    if (words > MFS_MAX_DEVICES)
        mfs_fatal(MSG_TOO_MANY_DEVICES, words, MFS_MAX_DEVICES);

    g_mfs.device_total = 0;
    const char *word = text;
    for (uint32_t i = 0; i < words; ++i) {
        size_t n = strcspn(word, " ");
        MfsDevice *d = &g_mfs.devices[i];
        d->path = copy_text(word, n);
        // The size is set before the open, so an entry that fails covers no sectors and
        // map_to_device passes over it.
        d->sectors = 0;
        d->fd = kc_open_device(d->path);
        if (d->fd < 0) {
            fprintf(stderr, MSG_OPEN_FAILED, d->path);
            fflush(stderr);
            return; // the list ends after this entry
        }
        int64_t end = llseek(d->fd, 0, SEEK_END);
        uint32_t sectors = uint32_t(uint64_t(end) / MFS_SECTOR_SIZE);
        // A seek to the end can give 0 for a device, so its size is then asked for separately; a
        // failed query leaves it at 0.
        if (sectors == 0) {
            int64_t queried = kc_device_sectors(d->fd);
            sectors = queried > 0 ? uint32_t(queried) : 0;
        }
        // Rounding down here fixes where the next device begins in the address space: with a unit
        // of 1024, 2500 sectors count as 2048.
        d->sectors = sectors / MFS_SIZE_ROUNDING * MFS_SIZE_ROUNDING;
        g_mfs.device_total += d->sectors;
        word += n;
        if (*word == ' ')
            ++word;
    }
}

int64_t llseek(int descriptor, int64_t offset, int whence)
{
    int64_t r = kc_llseek(descriptor, offset, whence);
    // Any failure ends the process, so callers use the result without testing for a negative
    // value.
    if (r < 0)
        mfs_fatal(MSG_LLSEEK_FAILED);
    return r;
}

namespace {
uint64_t g_sectors_read = 0;
} // namespace

uint64_t mfs_sectors_read(void)
{
    return g_sectors_read;
}

int mfs_read_sectors(void *buffer, uint32_t sector, uint32_t count)
{
    g_sectors_read += count;
    if (g_mfs.remote_host != nullptr)
        return vserver_read(buffer, sector, count);
    return local_read(buffer, sector, count);
}

// Whole sectors go straight into the buffer, and the last part goes through a scratch sector so
// that nothing is written past length. With 512-byte sectors, 1300 bytes are two sectors and 276
// bytes of a third. The tail is read even when the first read failed, and either failure gives -1.
int mfs_read_bytes(void *buffer, uint32_t sector, uint32_t length)
{
    unsigned char *p = static_cast<unsigned char *>(buffer);
    uint32_t whole = length / MFS_SECTOR_SIZE;
    uint32_t rest = length % MFS_SECTOR_SIZE;
    int status = 0;
    if (whole > 0 && mfs_read_sectors(p, sector, whole) < 0)
        status = -1;
    if (rest > 0) {
        unsigned char scratch[MFS_SECTOR_SIZE];
        if (mfs_read_sectors(scratch, sector + whole, 1) < 0)
            status = -1;
        std::memcpy(p + size_t(whole) * MFS_SECTOR_SIZE, scratch, rest);
    }
    return status;
}

uint64_t mfs_total_sectors(void)
{
    if (g_mfs.partition_map_read) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < g_mfs.partition_count; ++i)
            total += g_mfs.partitions[i].sectors / MFS_SIZE_ROUNDING * MFS_SIZE_ROUNDING;
        // A map without usable partitions falls back to the sum of the device sizes.
        if (total != 0)
            return total;
    }
    return g_mfs.device_total;
}

void mfs_set_readahead(int on)
{
    g_mfs.readahead = on ? 1 : 0;
}
