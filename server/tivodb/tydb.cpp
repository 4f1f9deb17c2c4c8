#include "tydb.h"

#include <cstring>

#include "mfs.h"
#include "tivodb_layout.h"

namespace {

uint32_t aligned(uint32_t length)
{
    return (length + TYDB_ALIGN - 1) / TYDB_ALIGN * TYDB_ALIGN;
}

// Checks the attributes of the subobject at [start, end).
int check_attributes(const unsigned char *data, uint32_t start, uint32_t end)
{
    uint32_t at = start + TYDB_SUB_HEADER_SIZE;
    while (at < end) {
        if (end - at < TYDB_ATTR_HEADER_SIZE)
            return -1;
        const uint32_t length = load_be16(data + at + TYDB_ATTR_LENGTH);
        if (length < TYDB_ATTR_HEADER_SIZE || length > end - at)
            return -1;
        at += aligned(length);
    }
    return 0;
}

uint32_t subobject_end(const TyDbObject &object, int32_t subobject)
{
    return static_cast<uint32_t>(subobject) + load_be16(object.data + subobject + TYDB_SUB_LENGTH);
}

} // namespace

int tydb_check(int32_t fsid, const unsigned char *data, uint32_t held, TyDbObject *object)
{
    if (held < TYDB_OBJECT_HEADER_SIZE)
        return -1;
    const uint32_t total = load_be32(data + TYDB_OBJECT_LENGTH);
    if (total < TYDB_OBJECT_HEADER_SIZE || total > held)
        return -1;
    uint32_t at = TYDB_OBJECT_HEADER_SIZE;
    while (at < total) {
        if (total - at < TYDB_SUB_HEADER_SIZE)
            return -1;
        const uint32_t length = load_be16(data + at + TYDB_SUB_LENGTH);
        if (length < TYDB_SUB_HEADER_SIZE || length > total - at)
            return -1;
        if (check_attributes(data, at, at + length) != 0)
            return -1;
        at += length;
    }
    object->fsid = fsid;
    object->data = data;
    object->length = total;
    return 0;
}

int32_t tydb_primary(const TyDbObject &object)
{
    uint32_t at = TYDB_OBJECT_HEADER_SIZE;
    while (at < object.length) {
        if (load_be16(object.data + at + TYDB_SUB_FLAGS) != 0)
            return static_cast<int32_t>(at);
        at += load_be16(object.data + at + TYDB_SUB_LENGTH);
    }
    return -1;
}

int32_t tydb_subobject(const TyDbObject &object, int32_t id)
{
    uint32_t at = TYDB_OBJECT_HEADER_SIZE;
    while (at < object.length) {
        if (static_cast<int32_t>(load_be32(object.data + at + TYDB_SUB_ID)) == id)
            return static_cast<int32_t>(at);
        at += load_be16(object.data + at + TYDB_SUB_LENGTH);
    }
    return -1;
}

uint16_t tydb_subobject_type(const TyDbObject &object, int32_t subobject)
{
    return load_be16(object.data + subobject + TYDB_SUB_TYPE);
}

int tydb_attribute(const TyDbObject &object, int32_t subobject, uint8_t id, TyDbValues *values)
{
    const uint32_t end = subobject_end(object, subobject);
    uint32_t at = static_cast<uint32_t>(subobject) + TYDB_SUB_HEADER_SIZE;
    while (at < end) {
        const unsigned char *p = object.data + at;
        const uint32_t length = load_be16(p + TYDB_ATTR_LENGTH);
        if (p[TYDB_ATTR_ID] == id) {
            values->data = p + TYDB_ATTR_HEADER_SIZE;
            values->length = length - TYDB_ATTR_HEADER_SIZE;
            values->kind = p[TYDB_ATTR_KIND] >> TYDB_ATTR_KIND_SHIFT;
            return 0;
        }
        at += aligned(length);
    }
    return -1;
}

namespace {

// The first 4-byte value of an attribute of this kind (an int, or a file's fsid).
int first_word(const TyDbObject &object, int32_t subobject, uint8_t id, unsigned kind, int32_t *value)
{
    TyDbValues v;
    if (tydb_attribute(object, subobject, id, &v) != 0 || v.kind != kind || v.length < 4)
        return -1;
    *value = static_cast<int32_t>(load_be32(v.data));
    return 0;
}

} // namespace

int tydb_int(const TyDbObject &object, int32_t subobject, uint8_t id, int32_t *value)
{
    return first_word(object, subobject, id, TYDB_KIND_INT, value);
}

int tydb_string(const TyDbObject &object, int32_t subobject, uint8_t id, const unsigned char **text, uint32_t *length)
{
    TyDbValues v;
    if (tydb_attribute(object, subobject, id, &v) != 0 || v.kind != TYDB_KIND_STRING)
        return -1;
    const void *nul = memchr(v.data, 0, v.length);
    *text = v.data;
    *length = nul != nullptr ? static_cast<uint32_t>(static_cast<const unsigned char *>(nul) - v.data) : v.length;
    return 0;
}

int tydb_file(const TyDbObject &object, int32_t subobject, uint8_t id, int32_t *fsid)
{
    return first_word(object, subobject, id, TYDB_KIND_FILE, fsid);
}

int tydb_reference(const TyDbObject &object, int32_t subobject, uint8_t id, uint32_t index, TyDbReference *reference)
{
    TyDbValues v;
    if (tydb_attribute(object, subobject, id, &v) != 0 || v.kind != TYDB_KIND_REFERENCE)
        return -1;
    if (index >= v.length / TYDB_REFERENCE_SIZE)
        return -1;
    const unsigned char *p = v.data + index * TYDB_REFERENCE_SIZE;
    reference->fsid = static_cast<int32_t>(load_be32(p));
    reference->subobject_id = static_cast<int32_t>(load_be32(p + 4));
    return 0;
}
