// The Post Process dialog (108) of Options, Post Process .BAT: the command run after each
// recording, with that recording's files as its arguments.
#pragma once

#include <string>

#include "dlg_controller.h"
#include "ui.h"

class postdlgController : public dlgController {
public:
    postdlgController(UiWindow window, UiLParam creation);
    void onCommand(UiWindow window, int id, unsigned notification) override;

    UiWindow okButton;
    UiWindow cancelButton;
    UiWindow commandField;
};

extern postdlgController *postController;

// Longest command kept: it must fit one line of the preferences file.
constexpr size_t kMaxPostCommand = 1000;

// Runs the dialog modally over owner with command in its field. True on OK, with *command
// the field's text (empty: no command); false otherwise, *command unchanged.
bool askPostCommand(UiWindow owner, std::string *command);
