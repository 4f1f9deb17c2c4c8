// The kernel's own calls, in one place. Built in one of two forms: the TiVo
// kernel's system calls (QUILLON_TIVO_KERNEL) or ordinary Linux calls on a
// device or an image file. Nothing else in the server knows which.
#ifndef QUILLON_SERVER_MFS_KERNEL_CALLS_H
#define QUILLON_SERVER_MFS_KERNEL_CALLS_H

#include <cstdint>

// Opens a device (or image file) for reading, able to address it past 2 GiB.
// Returns a descriptor or -1.
int kc_open_device(const char *path);

// Reads count 512-byte sectors from device sector `sector`. Returns the bytes
// read (count * 512 when whole; fewer at the end of the device) or -1.
int64_t kc_read_sectors(int fd, void *buffer, uint32_t sector, uint32_t count);

// 64-bit seek. Returns the new position or -1.
int64_t kc_llseek(int fd, int64_t offset, int whence);

// The device's size in 512-byte sectors from the block-device size query (the
// file size for a regular file), or -1.
int64_t kc_device_sectors(int fd);

// First-in-first-out real-time scheduling at priority 1 for this process.
// Returns 0, or -1 with errno set.
int kc_set_realtime_priority(void);

#endif
