/*
 * Hands out the input piece by piece, from the mapped window first and through fread once the
 * window yields nothing more. That switch lasts until the next open, and so does a failure: next
 * then returns null.
 */
#include "chunk_source.h"

int ChunkSource::open(const char *path)
{
    close();
    // Cleared only after close, because unmapping can set it.
    failed_ = false;
    if (!buffer_)
        return -1;
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr)
        return -1;
    mapping_ = mapFrom(0);
    return 0;
}

const unsigned char *ChunkSource::next(size_t *length)
{
    *length = 0;
    if (file_ == nullptr || failed_)
        return nullptr;
    if (mapping_) {
        const unsigned char *chunk = nextMapped(length);
        if (chunk != nullptr || failed_)
            return chunk;
        // Less than a chunk is left, or the file cannot be mapped there: read the rest.
        mapping_ = false;
    }
    return nextRead(length);
}

const unsigned char *ChunkSource::nextRead(size_t *length)
{
    size_t got = std::fread(buffer_.get(), 1, kTyChunkSize, file_);
    if (got == 0) {
        // A count of zero means either the end or an error; ferror tells which.
        failed_ = std::ferror(file_) != 0;
        return nullptr;
    }
    *length = got;
    return buffer_.get();
}

void ChunkSource::close()
{
    unmap();
    mapping_ = false;
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}
