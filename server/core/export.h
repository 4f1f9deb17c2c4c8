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

// Sends the object's bytes, nothing added, in 131072-byte blocks, with progress
// on standard error.
export_end export_fsid(int connection, int32_t fsid);

// As export_fsid, but sends only what export_fsid sends from byte `from` of
// the object on. The blocks read are export_fsid's own, so short runs and
// failed reads end the object just where they end it there.
export_end export_fsid_from(int connection, int32_t fsid, uint64_t from);

#endif
