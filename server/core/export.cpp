#include "export.h"

#include <cstdio>

#include "mfs.h"
#include "send_all.h"
#include "server_constants.h"
#include "server_messages.h"

namespace {

// One request is served at a time, so one block serves them all. It starts on a
// page, where the kernel's copies into and out of it are cheapest; the box
// runtime's malloc never gives memory back, so a static block costs no more.
alignas(EXPORT_BLOCK_ALIGNMENT) unsigned char export_block[EXPORT_BLOCK_SIZE];

} // namespace

export_end export_fsid(int connection, int32_t fsid, uint64_t from)
{
    mfs_set_readahead(1);

    const int64_t size = fsid_size(fsid);
    if (size < 0) {
        // One bad token ends only its own request; the reader printed the reason.
        return export_end::unservable;
    }
    fprintf(stderr, MSG_EXPORTING, fsid, static_cast<long long>(size), MSG_EXPORT_TARGET);
    fflush(stderr);

    const uint64_t total = static_cast<uint64_t>(size);
    // Reading starts at the block that holds `from`; only its first bytes are
    // dropped. The percentages go on from where that block starts.
    uint64_t offset = from - from % EXPORT_BLOCK_SIZE;
    uint64_t last_percent = offset < total ? (100 * offset) / total : 0;
    while (offset < total) {
        const uint64_t left = total - offset;
        const uint32_t n = left < EXPORT_BLOCK_SIZE ? static_cast<uint32_t>(left) : EXPORT_BLOCK_SIZE;
        uint32_t got = fsid_read(fsid, export_block, offset, n);
        if (got > n)
            got = n;
        const bool read_failed = fsid_read_failed() != 0;
        if (got == 0 && !read_failed)
            break; // the object's runs ended before its size
        const uint32_t skip = offset < from ? static_cast<uint32_t>(from - offset) : 0;
        if (got > skip && send_all(connection, export_block + skip, got - skip) != 0) {
            fprintf(stderr, MSG_SEND_FAILED, MSG_EXPORT_TARGET);
            fflush(stderr);
            return export_end::client_gone;
        }
        if (read_failed) {
            // The bytes before the failure are the object's own; what follows could
            // not be read, so the request ends here (the reader said why).
            return export_end::unservable;
        }
        offset += got;
        const uint64_t percent = (100 * offset) / total;
        if (percent != last_percent) {
            fprintf(stderr, MSG_EXPORT_PERCENT, static_cast<int>(percent));
            fflush(stderr);
            last_percent = percent;
        }
    }
    return export_end::sent;
}
