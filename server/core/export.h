// Streaming one MFS object over a client's connection.
#ifndef QUILLON_SERVER_CORE_EXPORT_H
#define QUILLON_SERVER_CORE_EXPORT_H

#include <cstdint>

// How one object's export ended. Only `sent` lets the request go on; the two
// stops differ in how the connection must end.
enum class export_end {
    sent,        // all of it (also when its runs ended before its size)
    unservable,  // MFS does not hold the fsid or cannot size it, or a read of
                 // its data failed (the reader has said why; the bytes before
                 // the failure have been sent)
    client_gone, // a send failed
};

// Sends the object's bytes from byte `from` on (0 for all of them), nothing
// added, in 131072-byte blocks, with progress on standard error. The blocks
// read are always those of a send from byte 0, only the first one's bytes
// before `from` dropped, so short runs and failed reads end the object just
// where they end it then.
export_end export_fsid(int connection, int32_t fsid, uint64_t from);

#endif
