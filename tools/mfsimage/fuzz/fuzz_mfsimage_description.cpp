// Feeds arbitrary text to the description parser: it must answer every input
// with a parse or a message, inside its buffers.
#include "mfsimage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    mfsimage::image_recipe recipe;
    std::string error;
    if (mfsimage::parse_description(text, "fuzz", &recipe, &error) != 0 && error.empty())
        __builtin_trap();
    return 0;
}
