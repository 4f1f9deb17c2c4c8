// Any bytes as "Quillon.ini": the reader stays inside its line buffer, and every value it
// takes is one line's worth with no line end in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "preference_file.h"

namespace {

void check(const std::optional<std::string> &value)
{
    if (!value)
        return;
    if (value->size() > static_cast<size_t>(kMaxPreferenceLine) || value->find_first_of("\r\n") != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : nullptr;
    if (file == nullptr)
        return 0;
    StoredPreferences stored;
    readPreferenceFile(file, &stored);
    std::fclose(file);
    check(stored.address);
    check(stored.folder);
    return 0;
}
