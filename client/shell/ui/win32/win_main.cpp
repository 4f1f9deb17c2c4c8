// The Windows program's entry point.
#include <windows.h>

#include "program_entry.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The window is created visible: the start-up show command is not used.
    return programEntry(reinterpret_cast<UiInstance>(instance));
}
