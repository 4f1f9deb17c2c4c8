// Inodes found by hash in the inode zones, object sizes and object data.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mfs.h"
#include "mfs_messages.h"
#include "mfs_state.h"

namespace {

// The last successful lookup. fsid 0 with an all-zero inode at start, so that
// fsid 0 reads as an empty object until another lookup happens.
int32_t g_cache_fsid = 0;
unsigned char g_cache_inode[MFS_INODE_SIZE] = {};

// Set by fsid_read when a read failed.
int g_read_failed = 0;

// Scratch for the last, partial sector of a read; kept for the process's life.
unsigned char *g_scratch = nullptr;
size_t g_scratch_size = 0;

uint32_t field(const unsigned char *inode, uint32_t offset)
{
    return load_host32(inode + offset);
}

// Converts the run table: the fixed layout covers 24 runs; runs beyond those
// are converted too, up to what the inode can hold.
void swap_run_table(unsigned char *inode, uint32_t runs)
{
    byte_swap(inode + INODE_DATA, INODE_RUNS_LAYOUT);
    if (runs > INODE_MAX_RUNS)
        runs = INODE_MAX_RUNS;
    if (runs <= INODE_RUNS_LAYOUT_RUNS)
        return;
    char layout[16];
    snprintf(layout, sizeof layout, "i%u", (runs - INODE_RUNS_LAYOUT_RUNS) * 2);
    byte_swap(inode + INODE_DATA + INODE_RUNS_LAYOUT_RUNS * INODE_RUN_SIZE, layout);
}

// An inode must not claim more than its 512 bytes hold.
int check_inode_bounds(int32_t fsid, const unsigned char *inode)
{
    uint32_t runs = field(inode, INODE_RUNS);
    if (runs > INODE_MAX_RUNS) {
        fprintf(stderr, MSG_TOO_MANY_RUNS, int(fsid), runs);
        fflush(stderr);
        return -1;
    }
    uint32_t size = field(inode, INODE_SIZE);
    if (runs == 0 && size > INODE_MAX_DATA) {
        fprintf(stderr, MSG_INODE_DATA_TOO_BIG, int(fsid), size);
        fflush(stderr);
        return -1;
    }
    return 0;
}

void not_found(int32_t fsid)
{
    fprintf(stderr, MSG_FSID_NOT_FOUND, int(fsid));
    fflush(stderr);
}

unsigned char *scratch(size_t bytes)
{
    if (bytes > g_scratch_size) {
        unsigned char *p = static_cast<unsigned char *>(realloc(g_scratch, bytes));
        if (p == nullptr)
            return nullptr;
        g_scratch = p;
        g_scratch_size = bytes;
    }
    return g_scratch;
}

} // namespace

void mfs_forget_inodes(void)
{
    fsid_forget_cached_inode();
    g_read_failed = 0;
    free(g_scratch);
    g_scratch = nullptr;
    g_scratch_size = 0;
    inode_count = 0;
}

void fsid_forget_cached_inode(void)
{
    g_cache_fsid = 0;
    std::memset(g_cache_inode, 0, sizeof g_cache_inode);
}

uint32_t fsid_hash(int32_t fsid)
{
    if (inode_count == 0)
        return 0;
    return (uint32_t(fsid) * FSID_HASH_FACTOR) % inode_count;
}

uint32_t inode_sector(uint32_t slot)
{
    uint64_t base = 0;
    for (uint32_t i = 0; i < g_mfs.zone_count; ++i) {
        const unsigned char *map = g_mfs.zones[i].map;
        if (load_host32(map + ZM_TYPE) != ZM_TYPE_INODE)
            continue;
        uint32_t slots = load_host32(map + ZM_SIZE) / INODE_SLOT_SECTORS;
        if (slot < base + slots) {
            uint64_t sector = uint64_t(load_host32(map + ZM_START)) + uint64_t(INODE_SLOT_SECTORS) * (slot - base);
            if (sector >= MFS_NO_SECTOR)
                break; // a zone reaching past the 32-bit sector space
            return uint32_t(sector);
        }
        base += slots;
    }
    fprintf(stderr, MSG_HASH_NOT_IN_ZONES, slot);
    fflush(stderr);
    return MFS_NO_SECTOR;
}

int read_inode(int32_t fsid, unsigned char inode[MFS_INODE_SIZE])
{
    if (fsid == g_cache_fsid) {
        std::memcpy(inode, g_cache_inode, MFS_INODE_SIZE);
        return 0;
    }
    if (inode_count == 0) {
        not_found(fsid);
        return -1;
    }
    // Probe into a buffer of our own: a failed lookup leaves the cache as it was.
    unsigned char probe[MFS_INODE_SIZE];
    const uint32_t h0 = fsid_hash(fsid);
    uint32_t h = h0;
    for (;;) {
        uint32_t sector = inode_sector(h);
        if (sector == MFS_NO_SECTOR)
            return -1;
        if (mfs_read_bytes(probe, sector, MFS_INODE_SIZE) < 0)
            return -1;
        byte_swap(probe, INODE_LAYOUT);
        uint32_t runs = field(probe, INODE_RUNS);
        if (runs != 0)
            swap_run_table(probe, runs);
        h = (h + 1) % inode_count;
        if (!(field(probe, INODE_FLAGS) & INODE_CHAIN_BIT))
            break;
        if (int32_t(field(probe, INODE_ID)) == fsid || h == h0)
            break;
    }
    if (int32_t(field(probe, INODE_ID)) != fsid) {
        not_found(fsid);
        return -1;
    }
    if (check_inode_bounds(fsid, probe) < 0)
        return -1;
    std::memcpy(g_cache_inode, probe, MFS_INODE_SIZE);
    g_cache_fsid = fsid;
    std::memcpy(inode, probe, MFS_INODE_SIZE);
    return 0;
}

int64_t fsid_size(int32_t fsid)
{
    unsigned char inode[MFS_INODE_SIZE];
    if (read_inode(fsid, inode) < 0)
        return -1;
    uint32_t units = field(inode, INODE_UNITS);
    uint32_t size = field(inode, INODE_SIZE);
    if (units == UNITS_BYTES)
        return int64_t(size);
    if (units == UNITS_CHUNKS)
        return int64_t(size) * UNITS_CHUNKS;
    fprintf(stderr, MSG_UNKNOWN_UNITS, int(fsid), int(units));
    fflush(stderr);
    return -1;
}

int64_t fsid_stream_size(int32_t fsid)
{
    const int64_t size = fsid_size(fsid);
    if (size < 0)
        return -1;
    unsigned char inode[MFS_INODE_SIZE];
    if (read_inode(fsid, inode) < 0)
        return -1;
    const uint32_t runs = field(inode, INODE_RUNS);
    if (runs == 0)
        return int64_t(field(inode, INODE_SIZE)); // fsid_read copies the size field's count
    uint64_t held = 0;
    for (uint32_t r = 0; r < runs; ++r)
        held += uint64_t(field(inode, INODE_DATA + r * INODE_RUN_SIZE + 4)) * MFS_SECTOR_SIZE;
    return held < uint64_t(size) ? int64_t(held) : size;
}

uint32_t fsid_read(int32_t fsid, void *buffer, uint64_t offset, uint32_t n)
{
    g_read_failed = 0;
    unsigned char inode[MFS_INODE_SIZE];
    if (read_inode(fsid, inode) < 0) {
        g_read_failed = 1;
        return 0;
    }
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const uint32_t runs = field(inode, INODE_RUNS);
    const uint32_t size = field(inode, INODE_SIZE);

    if (runs == 0) {
        // Data held in the inode is always copied from its start.
        if (offset >= size)
            return 0;
        uint32_t count = uint64_t(n) < size - offset ? n : uint32_t(size - offset);
        std::memcpy(out, inode + INODE_DATA, count);
        return count;
    }

    const uint64_t total = field(inode, INODE_UNITS) == UNITS_CHUNKS ? uint64_t(size) * UNITS_CHUNKS : size;
    if (offset > total)
        return 0;
    if (offset + n > total)
        n = uint32_t(total - offset);
    if (n == 0)
        return 0;

    // Copying starts at the beginning of the object sector holding offset.
    uint32_t k = uint32_t(offset / MFS_SECTOR_SIZE);
    uint32_t copied = 0;
    uint32_t remaining = n;
    while (remaining > 0) {
        uint64_t base = 0;
        uint32_t r = 0;
        for (; r < runs; ++r) {
            uint32_t length = field(inode, INODE_DATA + r * INODE_RUN_SIZE + 4);
            if (k < base + length)
                break;
            base += length;
        }
        if (r == runs)
            return copied; // the runs end before the size
        const uint32_t first = field(inode, INODE_DATA + r * INODE_RUN_SIZE);
        const uint32_t length = field(inode, INODE_DATA + r * INODE_RUN_SIZE + 4);
        const uint32_t into_run = uint32_t(k - base);
        uint32_t m = remaining / MFS_SECTOR_SIZE + (remaining % MFS_SECTOR_SIZE != 0);
        if (m > length - into_run)
            m = length - into_run;
        const uint64_t span = uint64_t(m) * MFS_SECTOR_SIZE;
        const uint32_t take = span < remaining ? uint32_t(span) : remaining;
        // Whole sectors go straight to the caller; only a final partial sector
        // needs a scratch buffer.
        if (take == span) {
            if (mfs_read_sectors(out + copied, first + into_run, m) < 0) {
                g_read_failed = 1;
                return copied;
            }
        } else {
            unsigned char *tmp = span <= SIZE_MAX ? scratch(size_t(span)) : nullptr;
            if (tmp == nullptr) {
                fprintf(stderr, MSG_OUT_OF_MEMORY);
                fflush(stderr);
                g_read_failed = 1;
                return copied;
            }
            if (mfs_read_sectors(tmp, first + into_run, m) < 0) {
                g_read_failed = 1;
                return copied;
            }
            std::memcpy(out + copied, tmp, take);
        }
        copied += take;
        remaining -= take;
        k += m;
    }
    return copied;
}

int fsid_read_failed(void)
{
    return g_read_failed;
}
