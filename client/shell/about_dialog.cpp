#include "about_dialog.h"

#include "layouts.h"
#include "main_dialog.h"

aboutdlgController *aboutController = nullptr;

namespace {

UiResult aboutDialogProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        aboutController = new aboutdlgController(window, lParam);
        return 1;
    case kUiCommand:
        if (aboutController != nullptr)
            aboutController->onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        uiEndDialog(window, 0);
        return 1;
    case kUiDestroy:
        delete aboutController;
        aboutController = nullptr;
        return 1;
    default:
        return aboutController != nullptr ? aboutController->onMessage(window, message, wParam, lParam) : 0;
    }
}

} // namespace

void aboutdlgController::onCommand(UiWindow window, int id, unsigned)
{
    if (id == kIdOk || id == kIdCancel)
        uiEndDialog(window, 1);
}

void showAboutDialog(UiWindow owner)
{
    uiDialogBox(programInstance, kAboutDialogId, owner, aboutDialogProc, 0);
}
