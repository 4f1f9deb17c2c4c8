// The About dialog (107): the program's name, its version and what it does.
#pragma once

#include "dlg_controller.h"
#include "ui.h"

class aboutdlgController : public dlgController {
public:
    aboutdlgController(UiWindow window, UiLParam creation) : dlgController(window, creation) {}
    void onCommand(UiWindow window, int id, unsigned notification) override;
};

extern aboutdlgController *aboutController;

// Runs the dialog modally over owner until OK, Enter, Esc or the close box ends it.
void showAboutDialog(UiWindow owner);
