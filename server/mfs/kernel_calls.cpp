/*
 * Opens disks, reads their sectors, seeks, measures them and raises the process's scheduling
 * priority; the preprocessor picks one of three bodies for the same five functions. The TiVo
 * branch is tested first, so it wins if both macros are defined, and plain Linux calls serve when
 * neither is. The caller passes the opened descriptor to the other calls, and no state is kept
 * here between them. A read works out its byte count in 64 bits and checks it before touching the
 * device, because a 32-bit sector count times 512 can overflow 32 bits.
 */
#include "kernel_calls.h"

#if defined(QUILLON_TIVO_KERNEL)

// The TiVo's PowerPC kernel: its own sector-read call, the large seek and the
// scheduler call by number, its libc's large-file open flag and its
// block-device size query, all made through the box's system call stub.
#include <errno.h>
#include <stdint.h>

#include "box_syscall.h"

namespace {
constexpr long TIVO_SYS_READ_SECTORS = 168;
constexpr long TIVO_SYS_LLSEEK = 140;
constexpr long TIVO_SYS_SCHED_SETSCHEDULER = 156;
constexpr unsigned long TIVO_BLKGETSIZE = 0x20001260;
constexpr long TIVO_O_RDONLY = 0;
constexpr long TIVO_O_LARGEFILE = 0x8000;
constexpr long TIVO_SCHED_FIFO = 1;

// One memory segment of the sector-read call, and its sector range.
struct TivoSegment {
    void *address;
    unsigned long length;
};

long call(long number, long a1, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0)
{
    return box_syscall(number, a1, a2, a3, a4, a5, 0);
}

long ptr(const void *p)
{
    return long(reinterpret_cast<uintptr_t>(p));
}
} // namespace

int kc_open_device(const char *path)
{
    return int(call(BOX_SYS_OPEN, ptr(path), TIVO_O_RDONLY | TIVO_O_LARGEFILE, 0));
}

int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count)
{
    uint64_t bytes = uint64_t(count) * 512;
    // The largest count that passes is 4194303 sectors (2147483136 bytes); one more makes 2^31,
    // which a signed 32-bit length cannot hold.
    if (bytes > 0x7fffffffu)
        return -1;
    TivoSegment segment = {buffer, (unsigned long)bytes};
    uint32_t range[4] = {sector, count, 0, 0};
    long r = call(TIVO_SYS_READ_SECTORS, fd, ptr(&segment), 1, ptr(range));
    return r < 0 ? -1 : int64_t(bytes);
}

int64_t kc_llseek(int fd, int64_t offset, int whence)
{
    long long result = 0;
    uint64_t u = uint64_t(offset);
    // The offset travels as two 32-bit halves: 0x123456000 goes as 0x1 and 0x23456000. The new
    // position comes back through result, as r carries only the status.
    long r = call(TIVO_SYS_LLSEEK, fd, long(u >> 32), long(u & 0xffffffffu), ptr(&result), whence);
    return r < 0 ? -1 : int64_t(result);
}

int64_t kc_device_sectors(int fd)
{
    unsigned long sectors = 0;
    if (call(BOX_SYS_IOCTL, fd, long(TIVO_BLKGETSIZE), ptr(&sectors)) < 0)
        return -1;
    return int64_t(sectors);
}

int kc_set_realtime_priority(void)
{
    int priority = 1; // the kernel's scheduling record is this one int
    long pid = call(BOX_SYS_GETPID, 0);
    long r = call(TIVO_SYS_SCHED_SETSCHEDULER, pid, TIVO_SCHED_FIFO, ptr(&priority));
    return r < 0 ? -1 : 0;
}

#elif defined(QUILLON_BOX)

// Standard Linux on PowerPC through the box runtime: a sector read is a
// 64-bit seek and a read, as a 2.x kernel offers them.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

int kc_open_device(const char *path)
{
    return open(path, O_RDONLY | O_LARGEFILE);
}

int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count)
{
    uint64_t want = uint64_t(count) * 512;
    if (want > 0x7fffffffu)
        return -1;
    // Seek and read share the descriptor's file position, so nothing else may move it between here
    // and the end of the loop.
    if (lseek64(fd, off64_t(sector) * 512, SEEK_SET) < 0)
        return -1;
    unsigned char *p = static_cast<unsigned char *>(buffer);
    uint64_t got = 0;
    while (got < want) {
        ssize_t r = read(fd, p + got, size_t(want - got));
        if (r < 0) {
            // An interrupted read moved no data, so the loop repeats it with got unchanged.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break; // end of the device
        got += uint64_t(r);
    }
    return int64_t(got);
}

int64_t kc_llseek(int fd, int64_t offset, int whence)
{
    off64_t r = lseek64(fd, off64_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t kc_device_sectors(int fd)
{
    unsigned long sectors = 0;
    if (ioctl(fd, BLKGETSIZE, &sectors) < 0)
        return -1;
    return int64_t(sectors);
}

int kc_set_realtime_priority(void)
{
    struct sched_param param = {};
    param.sched_priority = 1;
    return sched_setscheduler(getpid(), SCHED_FIFO, &param);
}

#else

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

int kc_open_device(const char *path)
{
    return open(path, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
}

int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count)
{
    uint64_t want = uint64_t(count) * 512;
    // Matters only where size_t is 32 bits: 8388608 sectors make 2^32 bytes, which the cast below
    // would turn into 0.
    if (want > uint64_t(SIZE_MAX))
        return -1;
    unsigned char *p = static_cast<unsigned char *>(buffer);
    // Widened before multiplying, so even sector 4294967295 gives its true offset, 2199023255040.
    off64_t position = off64_t(sector) * 512;
    uint64_t got = 0;
    while (got < want) {
        // The position is passed explicitly and the descriptor's own is left alone. After a short
        // read of 4096 bytes, the next pass resumes 4096 bytes further on in both buffer and
        // device.
        ssize_t r = pread64(fd, p + got, size_t(want - got), position + off64_t(got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break; // end of the device
        got += uint64_t(r);
    }
    return int64_t(got);
}

int64_t kc_llseek(int fd, int64_t offset, int whence)
{
    off64_t r = lseek64(fd, off64_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

int64_t kc_device_sectors(int fd)
{
    struct stat64 st;
    if (fstat64(fd, &st) < 0)
        return -1;
    // st_size does not give a block device's capacity, so the driver is asked, and it answers in
    // bytes.
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) < 0)
            return -1;
        return int64_t(bytes / 512);
    }
    // A trailing partial sector is dropped: a 1000-byte file counts as 1 sector.
    return int64_t(uint64_t(st.st_size) / 512);
}

int kc_set_realtime_priority(void)
{
    struct sched_param param = {};
    param.sched_priority = 1;
    return sched_setscheduler(getpid(), SCHED_FIFO, &param);
}

#endif
