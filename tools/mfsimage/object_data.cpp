// Lengths and size fields of objects, shared by the builder and the catalog.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace mfsimage {

std::string at_line(int line)
{
    return line > 0 ? "line " + std::to_string(line) + ": " : "";
}

// Always returns -1, so a caller can set the message and leave in one statement. A null error
// drops the message.
int fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return -1;
}

// Finds the length without reading any data: a file is only asked for its size, so a missing one
// is reported here, with the object's line and fsid.
int data_length(const object_recipe &object, uint64_t *length, std::string *error)
{
    switch (object.data.kind) {
    case data_source::none:
        *length = 0;
        return 0;
    case data_source::bytes:
        *length = object.data.data.size();
        return 0;
    case data_source::pattern:
        *length = object.data.length;
        return 0;
    case data_source::file: {
        struct stat st;
        if (::stat(object.data.path.c_str(), &st) != 0)
            return fail(error, at_line(object.line) + "object " + std::to_string(object.fsid) + ": cannot read " +
                                   object.data.path + ": " + std::strerror(errno));
        // A directory, pipe or device has no st_size that could serve as a data length.
        if (!S_ISREG(st.st_mode))
            return fail(error, at_line(object.line) + "object " + std::to_string(object.fsid) + ": " +
                                   object.data.path + " is not a regular file");
        *length = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    }
    *length = 0;
    return 0;
}

// An explicit size is returned untouched, even if it contradicts length, so a recipe can store any
// value.
int size_field(const object_recipe &object, uint64_t length, uint32_t *size, std::string *error)
{
    if (object.size) {
        *size = *object.size;
        return 0;
    }
    // Chunks round up: 131073 bytes give 2, and 0 bytes give 0. Any units value other than
    // units_chunks counts bytes, which reaches its limit at 4294967295.
    uint64_t v = object.units == units_chunks ? (length + units_chunks - 1) / units_chunks : length;
    if (v > 0xFFFFFFFFull)
        return fail(error, at_line(object.line) + "object " + std::to_string(object.fsid) +
                               ": too large for its units (use units 0x20000)");
    *size = static_cast<uint32_t>(v);
    return 0;
}

uint64_t reader_size(uint32_t units, uint32_t size)
{
    // Widened before multiplying, because 40000 chunks are already 5242880000 bytes, more than 32
    // bits hold.
    return units == units_chunks ? uint64_t(size) * units_chunks : size;
}

} // namespace mfsimage
