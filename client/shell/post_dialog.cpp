#include "post_dialog.h"

#include "layouts.h"
#include "main_dialog.h"

postdlgController *postController = nullptr;

namespace {

// What the dialog shows when it opens, and what OK leaves: one dialog runs at a time.
std::string postDialogText;

UiResult postDialogProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        postController = new postdlgController(window, lParam);
        return 1;
    case kUiCommand:
        if (postController != nullptr)
            postController->onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        uiEndDialog(window, 0);
        return 1;
    case kUiDestroy:
        delete postController;
        postController = nullptr;
        return 1;
    default:
        return postController != nullptr ? postController->onMessage(window, message, wParam, lParam) : 0;
    }
}

// A command of blanks only would leave the files themselves as the command.
std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

postdlgController::postdlgController(UiWindow window, UiLParam creation)
    : dlgController(window, creation),
      okButton(uiGetControl(window, kIdOk)),
      cancelButton(uiGetControl(window, kIdCancel)),
      commandField(uiGetControl(window, kIdPostCommand))
{
    uiSetText(commandField, postDialogText.c_str());
}

void postdlgController::onCommand(UiWindow window, int id, unsigned)
{
    if (id == kIdOk) {
        postDialogText = trimmed(uiGetText(commandField).substr(0, kMaxPostCommand));
        uiEndDialog(window, 1);
    } else if (id == kIdCancel) {
        uiEndDialog(window, 0);
    }
}

bool askPostCommand(UiWindow owner, std::string *command)
{
    postDialogText = *command;
    if (uiDialogBox(programInstance, kPostProcessDialogId, owner, postDialogProc, 0) != 1)
        return false;
    *command = postDialogText;
    return true;
}
