// Directories of the recorder's database (tyDir), read from their bytes.
#ifndef QUILLON_SERVER_TIVODB_TYDIR_H
#define QUILLON_SERVER_TIVODB_TYDIR_H

#include <cstdint>

struct TyDirEntry {
    int32_t fsid;
    uint8_t type;
    const unsigned char *name; // not terminated: name_length bytes
    uint32_t name_length;
};

// Walks a directory held in `length` bytes. The walk ends at the used length
// (bounded by the bytes held) and at the first entry shorter than 8 bytes or
// running past the used length.
class TyDirWalk {
public:
    TyDirWalk(const unsigned char *data, uint32_t length);
    bool is_meta() const { return meta_; }
    // The next entry; false at the end.
    bool next(TyDirEntry *entry);

private:
    const unsigned char *data_;
    uint32_t used_;
    uint32_t position_;
    bool meta_;
};

// The fsid of the entry named exactly `name`, or 0 when there is none.
int32_t tydir_find(const unsigned char *data, uint32_t length, const char *name);

#endif
