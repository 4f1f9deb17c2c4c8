/*
 * Builds recipes from the few values that place or size a thing and leaves every other field at
 * its default, so the results can be adjusted further before they go into an image_recipe for
 * build().
 */
#include "mfsimage.h"

namespace mfsimage {

zone_recipe zone(uint32_t type, uint32_t start, uint32_t sectors)
{
    zone_recipe z;
    z.type = type;
    z.start = start;
    z.sectors = sectors;
    return z;
}

device_recipe device(const std::string &path, uint32_t sectors)
{
    device_recipe d;
    d.path = path;
    d.sectors = sectors;
    return d;
}

partition_recipe partition(const char *type, uint32_t start, uint32_t sectors)
{
    partition_recipe p;
    p.type = type;
    p.start = start;
    p.sectors = sectors;
    return p;
}

object_recipe pattern_object(int32_t fsid, uint64_t length, uint64_t seed)
{
    object_recipe o;
    o.fsid = fsid;
    o.data.kind = data_source::pattern;
    o.data.length = length;
    o.data.seed = seed;
    return o;
}

} // namespace mfsimage
