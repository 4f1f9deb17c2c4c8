/*
 * Asks for a number in a modal dialog and hands it back through a global, because the dialog
 * itself returns only how it ended. The controller exists from the init message to the destroy
 * message, and OK stores the field's leading digits before ending the dialog with 1.
 * askPositiveInteger then turns each other ending into -1.
 */
#include "number_dialog.h"

#include <climits>
#include <string>

#include "layouts.h"
#include "main_dialog.h"

intdlgController *intController = nullptr;
int numberDialogResult = 0;

namespace {

UiResult numberDialogProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        intController = new intdlgController(window, lParam);
        return 1;
    case kUiCommand:
        if (intController != nullptr)
            intController->onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        // Ending the dialog (rather than destroying it) gives the owner its input back.
        uiEndDialog(window, 0);
        return 1;
    case kUiDestroy:
        delete intController;
        intController = nullptr;
        return 1;
    default:
        return intController != nullptr ? intController->onMessage(window, message, wParam, lParam) : 0;
    }
}

} // namespace

// Stops at the first character that is not a digit, so "12ab" gives 12 and "-5" gives 0. The range
// check after each digit keeps the long long from overflowing: "2147483648" returns INT_MAX at its
// last digit.
int leadingNumber(const char *text)
{
    long long value = 0;
    for (const char *c = text; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

intdlgController::intdlgController(UiWindow window, UiLParam creation)
    : dlgController(window, creation),
      okButton(uiGetControl(window, kIdOk)),
      cancelButton(uiGetControl(window, kIdCancel)),
      numberField(uiGetControl(window, kIdNumberField))
{
    uiSetText(numberField, "0");
}

void intdlgController::onCommand(UiWindow window, int id, unsigned)
{
    if (id == kIdOk) {
        std::string text = uiGetText(numberField).substr(0, kMaxNumberText);
        numberDialogResult = leadingNumber(text.c_str());
        uiEndDialog(window, 1);
    } else if (id == kIdCancel) {
        numberDialogResult = 0;
        uiEndDialog(window, 0);
    }
}

int askPositiveInteger(UiWindow owner)
{
    UiResult ended = uiDialogBox(programInstance, kNumberDialogId, owner, numberDialogProc, 0);
    // The ending decides, not the number: OK on the initial "0" returns 0, while Cancel, which
    // also stores 0, returns -1.
    return ended == 1 ? numberDialogResult : -1;
}
