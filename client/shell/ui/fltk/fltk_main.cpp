// The Linux desktop program's entry point.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program_entry.h"
#include "quillon_version.h"

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return 0;
    }
    // The window is created visible and opens the display itself.
    int code = programEntry(nullptr);
    if (programLeftWorker()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
