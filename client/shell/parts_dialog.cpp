/*
 * Lets the user pick stream parts of one recording in a modal dialog. runPartsDialog keeps a
 * PartsExchange on its stack and passes its address as creation data; the controller fills the
 * list from it and writes the choice back into it. The controller is created at the init message
 * and deleted at the destroy message, so it never outlives that exchange.
 */
#include "parts_dialog.h"

#include "layouts.h"
#include "main_dialog.h"
#include "show_record.h"

partsdlgController *partsController = nullptr;

namespace {

// The cast holds only because runPartsDialog passes the address of a PartsExchange; another kind
// of creation data would break it.
PartsExchange &exchangeOf(const dlgController &controller)
{
    return *reinterpret_cast<PartsExchange *>(controller.creation());
}

UiResult partsDialogProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        partsController = new partsdlgController(window, lParam);
        return 1;
    case kUiCommand:
        if (partsController != nullptr)
            partsController->onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        // Ending the dialog (rather than destroying it) gives the owner its input back.
        uiEndDialog(window, 0);
        return 1;
    case kUiDestroy:
        delete partsController;
        partsController = nullptr;
        return 1;
    default:
        return partsController != nullptr ? partsController->onMessage(window, message, wParam, lParam) : 0;
    }
}

} // namespace

partsdlgController::partsdlgController(UiWindow window, UiLParam creation)
    : dlgController(window, creation),
      goButton(uiGetControl(window, kIdPartsGo)),
      cancelButton(uiGetControl(window, kIdPartsCancel)),
      partsList(uiGetControl(window, kIdPartsList)),
      titleField(uiGetControl(window, kIdPartsTitle))
{
    const PartsExchange &exchange = exchangeOf(*this);
    uiSetText(titleField, exchange.title.c_str());
    for (const std::string &part : splitFsidList(exchange.parts))
        uiListAdd(partsList, part.c_str());
}

void partsdlgController::onCommand(UiWindow window, int id, unsigned notification)
{
    if (id == kIdPartsCancel) {
        uiEndDialog(window, 0);
        return;
    }
    // A double click on a list entry counts as GO; other notifications from the list, such as a
    // changed selection, do nothing.
    bool go = id == kIdPartsGo || (id == kIdPartsList && notification == kUiListDoubleClick);
    if (!go)
        return;
    std::vector<int> chosen = uiListSelection(partsList);
    // GO without a selection leaves the dialog open.
    if (chosen.empty())
        return;
    if (chosen.size() > static_cast<size_t>(kMaxChosenParts))
        chosen.resize(kMaxChosenParts);
    std::string &result = exchangeOf(*this).result;
    // The texts come back from the list itself, so choosing "12" and "15" gives "/12/15", in the
    // order uiListSelection reports them.
    for (int index : chosen)
        result += "/" + uiListItemText(partsList, index);
    uiEndDialog(window, 1);
}

std::string runPartsDialog(UiWindow owner, const std::string &displayName, const std::string &fsidList)
{
    PartsExchange exchange;
    exchange.title = displayName;
    exchange.parts = fsidList;
    // The ending code is not needed: result is filled only on the way to GO's ending, so it is
    // still empty after Cancel, the close box or a failed start.
    uiDialogBox(programInstance, kPartsDialogId, owner, partsDialogProc, reinterpret_cast<UiLParam>(&exchange));
    return exchange.result;
}
