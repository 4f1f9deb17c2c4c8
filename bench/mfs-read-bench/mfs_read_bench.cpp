// Speed of reading a large MFS object through fsid_read from a local image,
// next to a plain sequential read() of the same image file in the same run.
// Each is read twice, alternately, so that both second passes find the file in
// the page cache; the warm figures are the ones to compare.
//
//   mfs-read-bench [SIZE_MIB]      (default 1024: a 1 GiB object)
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mfs.h"
#include "mfsimage.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kBlock = 131072; // what the export asks for at a time

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds to read the object whole; false (with the reason on stderr) if it ends early.
bool read_object(int32_t fsid, uint64_t size, std::vector<unsigned char> &buf, double *seconds)
{
    double t0 = now();
    uint64_t offset = 0;
    while (offset < size) {
        uint32_t n = size - offset < kBlock ? uint32_t(size - offset) : kBlock;
        uint32_t got = fsid_read(fsid, buf.data(), offset, n);
        if (got == 0) {
            fprintf(stderr, "mfs-read-bench: object ends early at %llu\n", (unsigned long long)offset);
            return false;
        }
        offset += got;
    }
    *seconds = now() - t0;
    return true;
}

// Seconds to read the file whole, its size in *bytes; false (with the reason on
// stderr) if it cannot be read.
bool read_file(const std::string &path, uint64_t *bytes, std::vector<unsigned char> &buf, double *seconds)
{
    double t0 = now();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "mfs-read-bench: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    uint64_t total = 0;
    ssize_t r;
    while ((r = read(fd, buf.data(), kBlock)) > 0)
        total += uint64_t(r);
    if (r < 0) {
        fprintf(stderr, "mfs-read-bench: cannot read %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    close(fd);
    *bytes = total;
    *seconds = now() - t0;
    return true;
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
    quillontest::TempDir dir("mfs-read-bench"); // removed with the image on every return
    const std::string image = dir.file("disk");

    mfsimage::image_recipe recipe;
    recipe.devices = {mfsimage::device(image, 0)};
    recipe.zones = {mfsimage::zone(mfsimage::zone_inode, 1024, 2048),
                    mfsimage::zone(mfsimage::zone_media, 4096, uint32_t(size / 512 + 4096))};
    mfsimage::object_recipe object = mfsimage::pattern_object(1, size, 0);
    object.units = mfsimage::units_chunks;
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
    const int64_t found = fsid_size(1);
    if (found != int64_t(size)) {
        fprintf(stderr, "mfs-read-bench: the reader finds object 1 of %lld bytes, not %llu\n", (long long)found,
                (unsigned long long)size);
        return 1;
    }

    std::vector<unsigned char> buf(kBlock);
    uint64_t file_bytes = 0;
    double object1 = 0, file1 = 0, object2 = 0, file2 = 0;
    if (!read_object(1, size, buf, &object1) || !read_file(image, &file_bytes, buf, &file1) ||
        !read_object(1, size, buf, &object2) || !read_file(image, &file_bytes, buf, &file2))
        return 1;

    printf("object of %llu MiB in %zu runs, read by fsid_read in 128 KiB blocks:\n", (unsigned long long)mib,
           built.objects[0].runs.size());
    printf("  fsid_read        first %8.1f MB/s   warm %8.1f MB/s\n", mbps(size, object1), mbps(size, object2));
    printf("  plain read()     first %8.1f MB/s   warm %8.1f MB/s   (whole image, %llu MiB)\n", mbps(file_bytes, file1),
           mbps(file_bytes, file2), (unsigned long long)(file_bytes >> 20));
    printf("  warm fsid_read / plain read: %.0f%%\n", 100.0 * mbps(size, object2) / mbps(file_bytes, file2));
    return 0;
}
