// The program: sockets, the main window and its loop, the worker's end. The platform's own
// entry point (WinMain, a test's thread) calls this; it returns the exit code.
#pragma once

#include "ui.h"

int programEntry(UiInstance instance);

// True after programEntry returned with the worker still blocked. The platform's entry point
// then ends the process at once (outputs flushed), so that no static object is destroyed
// under a thread that may still wake and use it.
bool programLeftWorker();
