// Helpers shared by the builder's source files; not part of the library's interface.
#pragma once

#include "mfsimage.h"

#include <string>

namespace mfsimage {

// "line N: " when the line is known.
std::string at_line(int line);
int fail(std::string *error, const std::string &message);

// Bytes of data an object has (a file source is asked for its size).
int data_length(const object_recipe &object, uint64_t *length, std::string *error);
// The `size` field the builder writes for an object of that much data.
int size_field(const object_recipe &object, uint64_t length, uint32_t *size, std::string *error);
// The object's size in bytes as the reader computes it from `size` and `units`.
uint64_t reader_size(uint32_t units, uint32_t size);
// A catalog field holds no TAB, CR, LF, '<' or '>' and is UTF-8; else *problem says why.
bool catalog_text_ok(const std::string &value, std::string *problem);

} // namespace mfsimage
