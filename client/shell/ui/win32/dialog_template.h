// Dialog templates and menus built in memory from the layouts, so that the Win32 windows
// come from the same data as every other backend.
#pragma once

#include <windows.h>

#include <vector>

#include "layouts.h"

// A DLGTEMPLATE (with its items) for layout, in 16-bit words, aligned as the system wants.
// modeless: the dialog is created visible.
std::vector<WORD> buildDialogTemplate(const DialogLayout &layout, bool modeless);

// The menu bar of layout, or nullptr.
HMENU buildMenu(const MenuLayout &layout);
