// The Windows program's entry point.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "program_entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The window is created visible: the start-up show command is not used.
    int code = programEntry(reinterpret_cast<UiInstance>(instance));
    if (programLeftWorker()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
