// The four settings kept between runs in "Quillon.ini": the TiVo address, the download
// folder, the download mode and the Make .TXT Files option.
#pragma once

#include "ui.h"

// Reads the file in the current directory (remembered as the program's start directory),
// fills the two fields of the main window and sets mode and option with their menu check
// marks; then empties the recordings list, logs "Ready..." and checks Verbose Level 0.
void loadPreferences(UiWindow window);

// Tells the worker to stop, then writes the window's settings into the file in the start
// directory.
void savePreferences(UiWindow window);

// A task-modal warning box without owner and with the system's default caption.
void reportError(const char *format, ...) __attribute__((format(printf, 1, 2)));
