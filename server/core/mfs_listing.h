// The recordings list read from the recorder's own database in MFS, for a
// SHOWING without a listing script and for `quillond --list`.
#ifndef QUILLON_SERVER_CORE_MFS_LISTING_H
#define QUILLON_SERVER_CORE_MFS_LISTING_H

// Sends the list on the connection (nothing when MFS holds no index).
void serve_mfs_listing(int connection);

// `quillond --list`: mounts MFS, prints the list on standard output. Returns the
// exit status: 0, or 1 when MFS holds no index or the list could not be written
// (a disk that cannot be mounted ends the process with status 1 in mfs_init).
int print_mfs_listing(void);

#endif
