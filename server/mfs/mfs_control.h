// Controls of the MFS reader for its tests and its fuzzer: the server itself
// never uses them.
#ifndef QUILLON_SERVER_MFS_MFS_CONTROL_H
#define QUILLON_SERVER_MFS_MFS_CONTROL_H

// Called with status 1 where the reader ends the process. The default hook calls
// exit(). A hook must not return (the fuzzer's jumps back to its entry); if it
// does, the process ends anyway.
typedef void (*mfs_exit_hook)(int status);
void mfs_set_exit_hook(mfs_exit_hook hook);

// Forgets every mount: closes devices and the peer connection, frees the zone
// maps, empties the inode cache, so that mfs_init() may run again.
void mfs_reset(void);

// Sectors asked of the storage since the process started (what a benchmark counts).
uint64_t mfs_sectors_read(void);

// Whether the disk was found with its halfwords swapped.
int mfs_swap16_mode(void);

#endif
