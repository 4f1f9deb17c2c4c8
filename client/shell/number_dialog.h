// The number dialog (106, "Enter a Positive Integer:") of Set Initial Jump and Set Length.
#pragma once

#include "dlg_controller.h"
#include "ui.h"

class intdlgController : public dlgController {
public:
    intdlgController(UiWindow window, UiLParam creation);
    void onCommand(UiWindow window, int id, unsigned notification) override;

    UiWindow okButton;
    UiWindow cancelButton;
    UiWindow numberField;
};

extern intdlgController *intController;

// The number the dialog ended with: its field's leading digits on OK, 0 on Cancel.
extern int numberDialogResult;

// Longest text of the field that is read.
constexpr int kMaxNumberText = 255;

// The leading decimal digits of text as a number: 0 without digits, the largest int for a
// number too big for one.
int leadingNumber(const char *text);

// Runs the dialog modally: the number on OK, -1 otherwise.
int askPositiveInteger(UiWindow owner);
