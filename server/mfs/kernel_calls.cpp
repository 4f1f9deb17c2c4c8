#include "kernel_calls.h"

#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#ifdef QUILLON_TIVO_KERNEL

// The TiVo's PowerPC kernel: its own sector-read call, the large seek and the
// scheduler call by number, and its libc's large-file open flag.
namespace {
constexpr long TIVO_SYS_READ_SECTORS = 168;
constexpr long TIVO_SYS_LLSEEK = 140;
constexpr long TIVO_SYS_SCHED_SETSCHEDULER = 156;
constexpr unsigned long TIVO_BLKGETSIZE = 0x20001260;
constexpr int TIVO_O_LARGEFILE = 0x8000;

struct TivoSegment {
  void *address;
  unsigned long length;
};
}  // namespace

int kc_open_device(const char *path) { return open(path, O_RDONLY | TIVO_O_LARGEFILE); }

int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count) {
  uint64_t bytes = uint64_t(count) * 512;
  if (bytes > 0x7fffffffu) return -1;
  TivoSegment segment = {buffer, (unsigned long)bytes};
  uint32_t range[4] = {sector, count, 0, 0};
  long r = syscall(TIVO_SYS_READ_SECTORS, fd, &segment, 1, range);
  return r < 0 ? -1 : int64_t(bytes);
}

int64_t kc_llseek(int fd, int64_t offset, int whence) {
  long long result = 0;
  uint64_t u = uint64_t(offset);
  long r = syscall(TIVO_SYS_LLSEEK, fd, (unsigned long)(u >> 32), (unsigned long)(u & 0xffffffffu), &result,
                   whence);
  return r < 0 ? -1 : int64_t(result);
}

int64_t kc_device_sectors(int fd) {
  unsigned long sectors = 0;
  if (ioctl(fd, TIVO_BLKGETSIZE, &sectors) < 0) return -1;
  return int64_t(sectors);
}

int kc_set_realtime_priority(void) {
  struct sched_param param = {};
  param.sched_priority = 1;
  long r = syscall(TIVO_SYS_SCHED_SETSCHEDULER, (long)getpid(), (long)SCHED_FIFO, &param);
  return r < 0 ? -1 : 0;
}

#else

#include <linux/fs.h>

int kc_open_device(const char *path) { return open(path, O_RDONLY | O_LARGEFILE | O_CLOEXEC); }

int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count) {
  uint64_t want = uint64_t(count) * 512;
  if (want > uint64_t(SIZE_MAX)) return -1;
  unsigned char *p = static_cast<unsigned char *>(buffer);
  off64_t position = off64_t(sector) * 512;
  uint64_t got = 0;
  while (got < want) {
    ssize_t r = pread64(fd, p + got, size_t(want - got), position + off64_t(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;  // end of the device
    got += uint64_t(r);
  }
  return int64_t(got);
}

int64_t kc_llseek(int fd, int64_t offset, int whence) {
  off64_t r = lseek64(fd, off64_t(offset), whence);
  return r < 0 ? -1 : int64_t(r);
}

int64_t kc_device_sectors(int fd) {
  struct stat64 st;
  if (fstat64(fd, &st) < 0) return -1;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) < 0) return -1;
    return int64_t(bytes / 512);
  }
  return int64_t(uint64_t(st.st_size) / 512);
}

int kc_set_realtime_priority(void) {
  struct sched_param param = {};
  param.sched_priority = 1;
  return sched_setscheduler(getpid(), SCHED_FIFO, &param);
}

#endif
