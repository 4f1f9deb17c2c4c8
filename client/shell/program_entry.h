// The program: sockets, the main window and its loop, the worker's end. The platform's own
// entry point (WinMain, a test's thread) calls this; it returns the exit code.
#pragma once

#include "ui.h"

int programEntry(UiInstance instance);
