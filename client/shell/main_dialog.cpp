#include "main_dialog.h"

#include "layouts.h"
#include "preferences.h"
#include "shell_texts.h"
#include "worker.h"

UiInstance programInstance = nullptr;
ShowTable showTable;

namespace {

// The live main controller.
maindlgController *mainController = nullptr;
// Closing passes through both kUiClose and kUiDestroy, and this flag makes the second save a
// no-op.
bool preferencesSaved = false;

void saveOnce(UiWindow window)
{
    if (preferencesSaved)
        return;
    // Set before saving, so that a message handled while savePreferences shows an error box cannot
    // start a second save.
    preferencesSaved = true;
    savePreferences(window);
}

UiResult mainDialogProc(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    switch (message) {
    case kUiInitDialog:
        // The pointer is assigned only after the constructor returns. Messages that arrive while
        // it fills the controls still find null and are not passed on.
        mainController = new maindlgController(window, lParam);
        return 1;
    case kUiCommand:
        if (mainController != nullptr)
            mainController->onCommand(window, uiCommandId(wParam), uiCommandNotification(wParam));
        return 1;
    case kUiClose:
        // Saving comes before the destruction because the address and folder are read from the
        // window's own controls.
        saveOnce(window);
        uiDestroyWindow(window);
        delete mainController;
        mainController = nullptr;
        return 1;
    // The Close button and Exit arrive here without kUiClose, so this is where their settings get
    // saved. The quit message ends the loop in doDialog.
    case kUiDestroy:
        saveOnce(window);
        uiPostQuit(0);
        return 1;
    default:
        return mainController != nullptr ? mainController->onMessage(window, message, wParam, lParam) : 0;
    }
}

} // namespace

maindlgController::maindlgController(UiWindow window, UiLParam creation)
    : dlgController(window, creation),
      addressField(uiGetControl(window, kIdAddress)),
      folderField(uiGetControl(window, kIdFolder)),
      showList(uiGetControl(window, kIdShowList)),
      refreshButton(uiGetControl(window, kIdRefresh)),
      selectAllButton(uiGetControl(window, kIdSelectAll)),
      logPane(uiGetControl(window, kIdLogPane)),
      statusLine(uiGetControl(window, kIdStatusLine)),
      getButton(uiGetControl(window, kIdGet)),
      getPartsButton(uiGetControl(window, kIdGetParts)),
      clearButton(uiGetControl(window, kIdClear)),
      parseFileButton(uiGetControl(window, kIdParseFile)),
      closeButton(uiGetControl(window, kIdClose)),
      deleteButton(uiGetControl(window, kIdDelete))
{
    // The order matters: the port gets its window first, the saved options are applied next, and
    // the worker starts last, when they are already in place.
    mainWindowPort.attach(window);
    loadPreferences(window);
    startWorker(window);
}

UiResult maindlgController::onMessage(UiWindow, unsigned message, UiParam, UiLParam lParam)
{
    switch (message) {
    case kMsgLogText:
        // lParam carries a pointer to the text. Nothing here frees it, so it stays the sender's.
        logPane.appendFinishedText(reinterpret_cast<const char *>(lParam));
        return 0;
    case kMsgStatusText:
        statusLine.setFinishedText(reinterpret_cast<const char *>(lParam));
        return 0;
    case kMsgJobDone:
        enableControls();
        return 1;
    default:
        return 0;
    }
}

void maindlgController::disableControls()
{
    jobRunning_ = true;
    uiEditSetReadOnly(addressField.control(), true);
    uiEditSetReadOnly(folderField.control(), true);
    for (UiWindow button : {refreshButton, selectAllButton, getButton, getPartsButton, parseFileButton, closeButton})
        uiEnable(button, false);
    uiEnableMenuItem(window(), kCmdAbort, true);
}

void maindlgController::enableControls()
{
    jobRunning_ = false;
    uiEditSetReadOnly(addressField.control(), false);
    uiEditSetReadOnly(folderField.control(), false);
    for (UiWindow button : {refreshButton, selectAllButton, getButton, getPartsButton, parseFileButton, closeButton})
        uiEnable(button, true);
    uiEnableMenuItem(window(), kCmdAbort, false);
}

void maindlgController::doDialog(UiInstance instance, UiWindow parent, UiLParam creation)
{
    // Reset for each window, so that a second one in the same process saves its settings too.
    preferencesSaved = false;
    UiWindow window = uiCreateDialog(instance, kMainDialogId, parent, mainDialogProc, creation);
    if (window == nullptr) {
        uiMessageBox(nullptr, kTextDialogFailed, kCaptionDialogFailed, kUiBoxWarning);
        return;
    }
    UiLoopMessage message;
    // Zero means quit and a negative value an error; both end the loop.
    while (uiGetMessage(&message) > 0) {
        if (!uiIsDialogMessage(window, &message))
            uiTranslateAndDispatch(&message);
    }
    // The Close button and Exit destroy the window without WM_CLOSE, which would have
    // released the controller.
    delete mainController;
    mainController = nullptr;
    // programEntry calls finishWorker only after this function returns, so the worker may still
    // exist when the port loses its window.
    mainWindowPort.attach(nullptr);
}
