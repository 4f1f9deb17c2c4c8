// The parts dialog (103, "Get FSID By Parts:"): the user picks some of one recording's
// stream parts for Get Parts.
#pragma once

#include <string>

#include "dlg_controller.h"
#include "ui.h"

// The dialog's creation data, owned by the caller. The texts are held whole, whatever their
// length: a list of fsids cut short would name other parts than the user chose.
struct PartsExchange {
    std::string title;  // the display name, shown as it stands
    std::string parts;  // the recording's fsid list, separated by '/' or ','
    std::string result; // empty until GO: each chosen fsid preceded by '/'
};

// Most parts a single GO takes, the first ones in list order.
constexpr int kMaxChosenParts = 200;

class partsdlgController : public dlgController {
public:
    partsdlgController(UiWindow window, UiLParam creation);
    void onCommand(UiWindow window, int id, unsigned notification) override;

    UiWindow goButton;
    UiWindow cancelButton;
    UiWindow partsList;
    UiWindow titleField;
};

extern partsdlgController *partsController;

// Runs the dialog modally over owner; the chosen fsids each preceded by '/', or empty when
// the user chose nothing (Cancel, the close box) or the dialog could not run.
std::string runPartsDialog(UiWindow owner, const std::string &displayName, const std::string &fsidList);
