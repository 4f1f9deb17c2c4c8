// The MFS reader: read-only access to the TiVo's Media File System, straight from
// local devices (optionally through an Apple partition map) or from a remote
// vserver peer. All state is process-wide and set up once by mfs_init().
//
// Byte order: everything on disk is big-endian. Structures are read into memory
// as they lie on disk and then converted in place to host order by byte_swap().
#ifndef QUILLON_SERVER_MFS_MFS_H
#define QUILLON_SERVER_MFS_MFS_H

#include <cstdint>

constexpr uint32_t MFS_SECTOR_SIZE = 512;
constexpr uint32_t MFS_INODE_SIZE = 512;

// Failure value of inode_sector(). A slot is two sectors, so no slot can begin
// at the very last 32-bit sector number.
constexpr uint32_t MFS_NO_SECTOR = 0xFFFFFFFFu;

// ---- mounting -------------------------------------------------------------

// Mounts MFS from MFS_DEVLIST / MFS_DEVICE. A condition it cannot go past prints
// one line to stderr and ends the process with status 1.
void mfs_init(void);

// Number of inode slots over all inode zones (0 before mfs_init).
extern uint32_t inode_count;

// ---- objects --------------------------------------------------------------

// Object size in bytes, or -1 after printing why (fsid not in MFS, unknown
// units, slot outside the zones, an inode that claims more than it holds).
int64_t fsid_size(int32_t fsid);

// Bytes that reading the object block by block from its start gives when no
// read fails: its size, or less where its runs end before it. Found from the
// inode alone; -1 as fsid_size.
int64_t fsid_stream_size(int32_t fsid);

// Copies up to n object bytes from a byte offset (a multiple of 512; 0 for
// objects held in their inode). Returns the bytes copied; 0 at or past the end
// and on failure. A failing sector read ends the object's data there: the count
// covers only the bytes before it.
uint32_t fsid_read(int32_t fsid, void *buffer, uint64_t offset, uint32_t n);

// Whether the last fsid_read stopped at a failure (printed by the reader)
// rather than at the end of the object or of its runs.
int fsid_read_failed(void);

// Forgets the inode kept from the last lookup, so that the next one reads the
// disk afresh (the recorder writes while the server reads).
void fsid_forget_cached_inode(void);

// Fills inode (512 bytes, fields in host order) with the inode of fsid.
// Returns 0, or -1 after printing why.
int read_inode(int32_t fsid, unsigned char inode[MFS_INODE_SIZE]);

// (fsid * 67289) mod inode_count, the product wrapping at 32 bits; 0 while
// inode_count is 0.
uint32_t fsid_hash(int32_t fsid);

// MFS sector of an inode slot, or MFS_NO_SECTOR after printing
// "Didn't find hash %x in zones!\n".
uint32_t inode_sector(uint32_t slot);

// ---- sectors --------------------------------------------------------------

// Turns the remote peer's read-ahead window on or off.
void mfs_set_readahead(int on);

// Size of the MFS address space in sectors (0 with a remote peer).
uint64_t mfs_total_sectors(void);

// Reads count whole sectors from MFS sector `sector` into buffer (count * 512
// bytes), split wherever a partition or a device ends. Returns 0, or -1 when a
// sector lies outside MFS, a local read failed or came back short, or an
// exchange with the remote peer failed: the failure is printed and the unread
// part of buffer is zeroed, never left stale. Failures never end the process
// here; mfs_init ends it for a failure at start-up.
int mfs_read_sectors(void *buffer, uint32_t sector, uint32_t count);

// Reads length bytes from the start of MFS sector `sector`. Returns as above.
int mfs_read_bytes(void *buffer, uint32_t sector, uint32_t length);

// ---- records ---------------------------------------------------------------

// Converts a record in place from big-endian to host order. The layout is items
// separated by spaces, each a letter and a count: iN (N 32-bit words), sN (N
// 16-bit words), bN (N bytes left alone). An ill-formed item ends the
// conversion there.
void byte_swap(void *record, const char *layout);

// Big-endian fields of bytes as they lie on disk (also those MFS objects hold).
uint16_t load_be16(const unsigned char *p);
uint32_t load_be32(const unsigned char *p);

// Reflected CRC-32 (0xEDB88320) with no initial or final inversion.
uint32_t mfs_crc(const void *record, uint32_t length);

// 64-bit seek; prints "llseek failed\n" and ends the process on failure.
int64_t llseek(int descriptor, int64_t offset, int whence);

#endif
