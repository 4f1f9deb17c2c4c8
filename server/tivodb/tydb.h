// Database objects of the recorder (tyDb), read from their bytes: subobjects of
// numbered, typed attributes, each attribute holding one or more values.
#ifndef QUILLON_SERVER_TIVODB_TYDB_H
#define QUILLON_SERVER_TIVODB_TYDB_H

#include <cstdint>

struct TyDbObject {
    int32_t fsid;
    const unsigned char *data;
    uint32_t length; // the object's total length once checked
};

// Checks the whole structure of an object held in `held` bytes: its total length
// (at least its header, at most the bytes held), and every subobject and
// attribute length (not 0, within what holds it). Returns 0 and fills object,
// or -1 when it cannot be parsed.
int tydb_check(int32_t fsid, const unsigned char *data, uint32_t held, TyDbObject *object);

// A subobject: its offset in the object, or -1 when there is none.
// The first subobject whose flags are nonzero.
int32_t tydb_primary(const TyDbObject &object);
// The subobject with this id.
int32_t tydb_subobject(const TyDbObject &object, int32_t id);
uint16_t tydb_subobject_type(const TyDbObject &object, int32_t subobject);

struct TyDbValues {
    const unsigned char *data = nullptr; // the attribute's value bytes
    uint32_t length = 0;
    unsigned kind = 0;
};

// The first attribute with this id in a checked object's subobject. Returns 0,
// or -1 when the subobject has none.
int tydb_attribute(const TyDbObject &object, int32_t subobject, uint8_t id, TyDbValues *values);

// The first value of an attribute of the given kind; -1 when the subobject has
// no such attribute, it is of another kind or it holds no whole value.
int tydb_int(const TyDbObject &object, int32_t subobject, uint8_t id, int32_t *value);
// The first string: up to its NUL, or to the value's end when it has none.
int tydb_string(const TyDbObject &object, int32_t subobject, uint8_t id, const unsigned char **text, uint32_t *length);
int tydb_file(const TyDbObject &object, int32_t subobject, uint8_t id, int32_t *fsid);

struct TyDbReference {
    int32_t fsid;
    int32_t subobject_id;
};
// Reference number `index` (from 0) of the attribute.
int tydb_reference(const TyDbObject &object, int32_t subobject, uint8_t id, uint32_t index, TyDbReference *reference);

#endif
