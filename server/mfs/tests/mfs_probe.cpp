// Mounts MFS from the environment, as the server does, then runs the commands
// given as arguments, printing what they give on standard output:
//   size FSID                 "size N"
//   read FSID OFFSET COUNT    "read N crc XXXXXXXX" (crc of the bytes copied)
//   sectors SECTOR COUNT      "sectors crc XXXXXXXX"; a failed read ends the
//                             probe with status 1 after the reader's message
// Tests run it as a child to see messages and exit statuses of conditions that
// end the process.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfs.h"

int main(int argc, char **argv)
{
    mfs_init();
    printf("mounted inode_count=%u total=%" PRIu64 "\n", inode_count, mfs_total_sectors());
    fflush(stdout);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "size") == 0 && i + 1 < argc) {
            int32_t fsid = int32_t(strtol(argv[++i], nullptr, 0));
            printf("size %" PRId64 "\n", fsid_size(fsid));
        } else if (strcmp(argv[i], "read") == 0 && i + 3 < argc) {
            int32_t fsid = int32_t(strtol(argv[i + 1], nullptr, 0));
            uint64_t offset = strtoull(argv[i + 2], nullptr, 0);
            uint32_t count = uint32_t(strtoul(argv[i + 3], nullptr, 0));
            i += 3;
            std::vector<unsigned char> buf(count);
            uint32_t got = fsid_read(fsid, buf.data(), offset, count);
            printf("read %u crc %08x\n", got, mfs_crc(buf.data(), got));
        } else if (strcmp(argv[i], "sectors") == 0 && i + 2 < argc) {
            uint32_t sector = uint32_t(strtoul(argv[i + 1], nullptr, 0));
            uint32_t count = uint32_t(strtoul(argv[i + 2], nullptr, 0));
            i += 2;
            std::vector<unsigned char> buf(size_t(count) * 512);
            if (mfs_read_sectors(buf.data(), sector, count) < 0)
                return 1;
            printf("sectors crc %08x\n", mfs_crc(buf.data(), uint32_t(buf.size())));
        } else {
            fprintf(stderr, "mfs_probe: bad command %s\n", argv[i]);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
