// Mounts and reads arbitrary disks. Each run starts from one of a few sound
// disks made by the image builder (so that small inputs reach deep into the
// structures) or from an empty one, and the input overwrites bytes anywhere:
//   byte 0        bits 0-1: base disk (plain, partition map, halfword-swapped,
//                 two devices); bit 2: start from zeros instead
//   bytes 1-8     two more fsids to look up and read (big-endian)
//   then records  sector (2 bytes), offset in the sector (2 bytes, mod 512),
//                 length L (1 byte), then L bytes to write there
// Conditions that end the process come back here through the exit hook. The
// reader's messages go to stderr by the thousand: -close_fd_mask=2 hides them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mfs.h"
#include "mfs_control.h"
#include "mfsimage.h"

namespace {

constexpr uint32_t kDeviceSectors[2] = {1124, 1500}; // not multiples of 1024

struct Base {
    std::vector<std::vector<unsigned char>> devices; // contents of each device
};

std::jmp_buf g_jump;
void jump_back(int)
{
    std::longjmp(g_jump, 1);
}

int g_dev[2] = {-1, -1};
std::string g_path[2];
Base g_base[4];
unsigned char g_buffer[131072 + 512];

Base make_base(int variant)
{
    char dir[] = "/tmp/fuzz-mfs-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    mfsimage::image_recipe recipe;
    const int devices = variant == 3 ? 2 : 1;
    for (int i = 0; i < devices; ++i)
        recipe.devices.push_back(mfsimage::device(std::string(dir) + "/dev" + std::to_string(i), kDeviceSectors[i]));
    if (variant == 1)
        recipe.partitions = {mfsimage::partition("Apple_Free", 0, 20), mfsimage::partition("MFS", 0, 1050)};
    recipe.swap16 = variant == 2;
    mfsimage::zone_recipe media = mfsimage::zone(mfsimage::zone_media, 300, devices == 2 ? 1700 : 700);
    media.map_sectors = 2;
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 16, 256), media};
    recipe.objects.push_back(mfsimage::pattern_object(1, 200 * 512 + 100, 1));
    recipe.objects.back().run_limit = 30; // several runs
    mfsimage::object_recipe small;
    small.fsid = 2;
    small.in_inode = true;
    small.data.kind = mfsimage::data_source::bytes;
    small.data.data.assign(300, 0x5A);
    recipe.objects.push_back(small);
    recipe.objects.push_back(mfsimage::pattern_object(3, 131072, 3));
    recipe.objects.back().units = mfsimage::units_chunks;
    recipe.objects.push_back(mfsimage::pattern_object(129, 4000, 129)); // home slot of 1: a chain
    recipe.objects.push_back(mfsimage::pattern_object(257, 5000, 257));
    std::string error;
    if (mfsimage::build(recipe, nullptr, &error) != 0) {
        fprintf(stderr, "fuzz_mfs: base disk %d: %s\n", variant, error.c_str());
        abort();
    }
    Base b;
    for (const mfsimage::device_recipe &d : recipe.devices) {
        std::vector<unsigned char> bytes(size_t(d.sectors) * 512);
        int fd = open(d.path.c_str(), O_RDONLY);
        if (fd < 0 || pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            abort();
        close(fd);
        unlink(d.path.c_str());
        b.devices.push_back(std::move(bytes));
    }
    unlink((std::string(dir) + "/NowShowing.catalog").c_str());
    rmdir(dir);
    return b;
}

void setup()
{
    for (int i = 0; i < 2; ++i) {
        g_dev[i] = memfd_create("mfs-fuzz", 0);
        if (g_dev[i] < 0)
            abort();
        g_path[i] = "/proc/self/fd/" + std::to_string(g_dev[i]);
    }
    for (int v = 0; v < 4; ++v)
        g_base[v] = make_base(v);
    mfs_set_exit_hook(jump_back);
}

uint32_t be16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t *p)
{
    return be16(p) << 16 | be16(p + 2);
}

void read_object(int32_t fsid)
{
    int64_t size = fsid_size(fsid);
    // What a resume counts the object as, found from its inode alone.
    const int64_t stream = fsid_stream_size(fsid);
    if ((size < 0) != (stream < 0) || stream > size)
        abort();
    // Blocks from the start, as the export reads them, and one odd-sized read.
    bool ended = false;
    for (uint64_t offset = 0; offset < 4 * 131072u; offset += 131072) {
        uint32_t got = fsid_read(fsid, g_buffer, offset, 131072);
        // The first short block ends the object where the stream size says, unless a read failed.
        if (!ended && got < 131072 && stream >= 0 && !fsid_read_failed() && offset + got != uint64_t(stream))
            abort();
        ended = ended || got < 131072;
        if (got == 0 || (size >= 0 && offset + got >= uint64_t(size)))
            break;
    }
    fsid_read(fsid, g_buffer + 1, 512, 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dev[0] < 0)
        setup();
    const uint8_t flags = size > 0 ? data[0] : 0;
    const Base &base = g_base[flags & 3];
    const size_t devices = base.devices.size();
    uint64_t physical = 0;
    for (size_t i = 0; i < devices; ++i) {
        const std::vector<unsigned char> &d = base.devices[i];
        if (ftruncate(g_dev[i], 0) != 0 || ftruncate(g_dev[i], off_t(d.size())) != 0)
            abort();
        if (!(flags & 4) && pwrite(g_dev[i], d.data(), d.size(), 0) != ssize_t(d.size()))
            abort();
        physical += d.size() / 512;
    }
    for (size_t at = 9; at + 5 <= size;) {
        uint64_t sector = be16(data + at) % physical;
        uint32_t offset = be16(data + at + 2) % 512;
        size_t length = data[at + 4];
        at += 5;
        if (length > size - at)
            length = size - at;
        size_t dev = 0;
        while (sector >= base.devices[dev].size() / 512)
            sector -= base.devices[dev++].size() / 512;
        if (pwrite(g_dev[dev], data + at, length, off_t(sector * 512 + offset)) != ssize_t(length))
            abort();
        at += length;
    }

    std::string devlist = g_path[0];
    for (size_t i = 1; i < devices; ++i)
        devlist += " " + g_path[i];
    setenv("MFS_DEVLIST", devlist.c_str(), 1);
    mfs_reset();
    if (setjmp(g_jump) == 0) {
        mfs_init();
        static const int32_t known[] = {1, 2, 3, 129, 257, 1}; // 1 again: from the inode cache
        for (int32_t fsid : known)
            read_object(fsid);
        if (size >= 9) {
            read_object(int32_t(be32(data + 1)));
            read_object(int32_t(be32(data + 5)));
        }
    }
    mfs_reset();
    return 0;
}
