#include "tydir.h"

#include <cstring>

#include "mfs.h"
#include "tivodb_layout.h"

TyDirWalk::TyDirWalk(const unsigned char *data, uint32_t length)
    : data_(data), used_(0), position_(TYDIR_HEADER_SIZE), meta_(false)
{
    if (length < TYDIR_HEADER_SIZE)
        return;
    used_ = load_be16(data + TYDIR_USED);
    if (used_ > length)
        used_ = length;
    meta_ = (load_be16(data + TYDIR_FLAGS) & TYDIR_FLAG_META) != 0;
}

bool TyDirWalk::next(TyDirEntry *entry)
{
    if (position_ + TYDIR_ENTRY_MIN > used_)
        return false;
    const unsigned char *p = data_ + position_;
    const uint32_t size = p[TYDIR_ENTRY_LENGTH];
    if (size < TYDIR_ENTRY_MIN || position_ + size > used_) {
        position_ = used_;
        return false;
    }
    entry->fsid = static_cast<int32_t>(load_be32(p + TYDIR_ENTRY_FSID));
    entry->type = p[TYDIR_ENTRY_TYPE];
    entry->name = p + TYDIR_ENTRY_NAME;
    // The name ends at its NUL, or with the entry when it has none.
    const void *nul = memchr(entry->name, 0, size - TYDIR_ENTRY_NAME);
    entry->name_length = nul != nullptr ? static_cast<uint32_t>(static_cast<const unsigned char *>(nul) - entry->name)
                                        : size - TYDIR_ENTRY_NAME;
    position_ += size;
    return true;
}

int32_t tydir_find(const unsigned char *data, uint32_t length, const char *name)
{
    const size_t wanted = strlen(name);
    TyDirWalk walk(data, length);
    TyDirEntry entry;
    while (walk.next(&entry)) {
        if (entry.name_length == wanted && memcmp(entry.name, name, wanted) == 0)
            return entry.fsid;
    }
    return 0;
}
