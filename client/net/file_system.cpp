// The file operations that are alike on every platform, over the platform's own ones.
#include "file_system.h"

#include <cerrno>
#include <cstring>

int writeWholeAndClose(std::FILE *file, const std::string &text, std::string *error)
{
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = flushToDisk(file) == 0 && ok;
    if (!ok)
        *error = std::strerror(errno);
    if (std::fclose(file) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    return ok ? 0 : -1;
}
