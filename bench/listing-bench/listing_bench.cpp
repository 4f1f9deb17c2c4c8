// What listing the recorder's database costs, on an image in MFS_DEVICE: the
// time of a listing (the best of several, the image in the page cache), the
// objects and sectors read per recording, whether any object was read twice,
// and next to it a plain read of the image file in the same run.
//
//   MFS_DEVICE=disk.img listing-bench [RUNS]     (default 5)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "listing.h"
#include "mfs.h"
#include "mfs_control.h"

namespace {

std::map<int32_t, unsigned> g_reads;
void count_read(int32_t fsid)
{
    ++g_reads[fsid];
}

int discard(void *, const char *, size_t)
{
    return 0;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds to read the whole file with read() in 128 KiB blocks; its size in *bytes.
double plain_read(const char *path, uint64_t *bytes)
{
    std::vector<char> buffer(131072);
    const double t0 = now();
    int fd = open(path, O_RDONLY);
    *bytes = 0;
    ssize_t got;
    while (fd >= 0 && (got = read(fd, buffer.data(), buffer.size())) > 0)
        *bytes += uint64_t(got);
    if (fd >= 0)
        close(fd);
    return now() - t0;
}

} // namespace

int main(int argc, char **argv)
{
    const char *image = getenv("MFS_DEVICE");
    if (image == nullptr) {
        fprintf(stderr, "usage: MFS_DEVICE=IMAGE listing-bench [RUNS]\n");
        return 2;
    }
    const int runs = argc > 1 ? atoi(argv[1]) : 5;
    mfs_init();
    double best = 1e9, best_plain = 1e9;
    uint64_t image_bytes = 0;
    ListingStats stats;
    uint64_t sectors = 0;
    unsigned most = 0;
    for (int i = 0; i < runs; ++i) {
        best_plain = std::min(best_plain, plain_read(image, &image_bytes));
        g_reads.clear();
        tivodb_set_read_observer(count_read);
        const uint64_t before = mfs_sectors_read();
        const double t0 = now();
        if (tivodb_list({discard, nullptr}, &stats) < 0)
            return 1;
        best = std::min(best, now() - t0);
        sectors = mfs_sectors_read() - before;
        tivodb_set_read_observer(nullptr);
        most = 0;
        for (const auto &entry : g_reads)
            most = std::max(most, entry.second);
    }
    const double n = stats.recordings > 0 ? stats.recordings : 1;
    printf("listing-bench: %u recordings listed in %.2f ms (best of %d; %.1f us a recording)\n", stats.recordings,
           best * 1e3, runs, best * 1e6 / n);
    printf("listing-bench: %u directories and %u objects read: %.2f objects and %.2f sectors a recording "
           "(%llu sectors in all, inodes included)\n",
           stats.directories, stats.objects, stats.objects / n, double(sectors) / n,
           static_cast<unsigned long long>(sectors));
    printf("listing-bench: %zu fsids read, the most often %u time%s%s\n", g_reads.size(), most, most == 1 ? "" : "s",
           most == 1 ? ": no object read twice" : "");
    printf("listing-bench: baseline, read() of the whole %.1f MiB image: %.2f ms\n", image_bytes / 1048576.0,
           best_plain * 1e3);
    return most == 1 ? 0 : 1;
}
