// Windows: the input is read with plain reads.
#include "chunk_source.h"

bool ChunkSource::mapFrom(unsigned long long)
{
    return false;
}

const unsigned char *ChunkSource::nextMapped(size_t *length)
{
    *length = 0;
    return nullptr;
}

void ChunkSource::unmap() {}
