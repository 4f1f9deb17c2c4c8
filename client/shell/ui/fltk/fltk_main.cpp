// The Linux desktop program's entry point.
#include "program_entry.h"

int main()
{
    // The window is created visible and opens the display itself.
    return programEntry(nullptr);
}
