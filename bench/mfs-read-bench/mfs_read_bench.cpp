// Speed of reading a large MFS object through fsid_read from a local image,
// next to a plain sequential read() of the same image file in the same run.
// Each is read twice, alternately, so that both second passes find the file in
// the page cache; the warm figures are the ones to compare.
//
//   mfs-read-bench [SIZE_MIB]      (default 1024: a 1 GiB object)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mfs.h"
#include "mfsimage.h"

namespace {

constexpr uint32_t kBlock = 131072; // what the export asks for at a time

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double read_object(int32_t fsid, uint64_t size, std::vector<unsigned char> &buf)
{
    double t0 = now();
    uint64_t offset = 0;
    while (offset < size) {
        uint32_t n = size - offset < kBlock ? uint32_t(size - offset) : kBlock;
        uint32_t got = fsid_read(fsid, buf.data(), offset, n);
        if (got == 0) {
            fprintf(stderr, "mfs-read-bench: object ends early at %llu\n", (unsigned long long)offset);
            exit(1);
        }
        offset += got;
    }
    return now() - t0;
}

double read_file(const std::string &path, uint64_t *bytes, std::vector<unsigned char> &buf)
{
    double t0 = now();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        exit(1);
    uint64_t total = 0;
    for (;;) {
        ssize_t r = read(fd, buf.data(), kBlock);
        if (r <= 0)
            break;
        total += uint64_t(r);
    }
    close(fd);
    *bytes = total;
    return now() - t0;
}

double mbps(uint64_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024;
    const uint64_t size = mib << 20;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mfs-read-bench-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr)
        return 1;
    const std::string image = dir + "/disk";

    mfsimage::image_recipe recipe;
    mfsimage::device_recipe device;
    device.path = image;
    recipe.devices.push_back(device);
    mfsimage::zone_recipe inodes, media;
    inodes.type = mfsimage::zone_inode;
    inodes.start = 1024;
    inodes.sectors = 2048;
    media.type = mfsimage::zone_media;
    media.start = 4096;
    media.sectors = uint32_t(size / 512 + 4096);
    recipe.zones = {inodes, media};
    mfsimage::object_recipe object;
    object.fsid = 1;
    object.units = mfsimage::units_chunks;
    object.data.kind = mfsimage::data_source::pattern;
    object.data.length = size;
    object.run_limit = 2048 * 64; // 64 MiB runs: reads cross run boundaries now and then
    recipe.objects.push_back(object);
    std::string error;
    mfsimage::build_result built;
    printf("building a %llu MiB object in %s ...\n", (unsigned long long)mib, image.c_str());
    fflush(stdout);
    if (mfsimage::build(recipe, &built, &error) != 0) {
        fprintf(stderr, "mfs-read-bench: %s\n", error.c_str());
        return 1;
    }

    setenv("MFS_DEVLIST", image.c_str(), 1);
    mfs_init();
    if (fsid_size(1) != int64_t(size))
        return 1;

    std::vector<unsigned char> buf(kBlock);
    uint64_t file_bytes = 0;
    double object1 = read_object(1, size, buf);
    double file1 = read_file(image, &file_bytes, buf);
    double object2 = read_object(1, size, buf);
    double file2 = read_file(image, &file_bytes, buf);

    printf("object of %llu MiB in %zu runs, read by fsid_read in 128 KiB blocks:\n", (unsigned long long)mib,
           built.objects[0].runs.size());
    printf("  fsid_read        first %8.1f MB/s   warm %8.1f MB/s\n", mbps(size, object1), mbps(size, object2));
    printf("  plain read()     first %8.1f MB/s   warm %8.1f MB/s   (whole image, %llu MiB)\n", mbps(file_bytes, file1),
           mbps(file_bytes, file2), (unsigned long long)(file_bytes >> 20));
    printf("  warm fsid_read / plain read: %.0f%%\n", 100.0 * mbps(size, object2) / mbps(file_bytes, file2));

    unlink(image.c_str());
    unlink((dir + "/NowShowing.catalog").c_str());
    rmdir(dir.c_str());
    return 0;
}
