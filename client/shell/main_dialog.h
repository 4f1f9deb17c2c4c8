// The main window: dialog 101 with menu 104, its controller (which answers the messages
// of window_sink.h) and the table of recordings its list shows.
#pragma once

#include "dlg_controller.h"
#include "edit_field.h"
#include "show_record.h"
#include "ui.h"
#include "window_sink.h"

class maindlgController : public dlgController {
public:
    maindlgController(UiWindow window, UiLParam creation);

    void onCommand(UiWindow window, int id, unsigned notification) override;
    UiResult onMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam) override;

    // Creates the main window and runs the message loop until the window has gone.
    static void doDialog(UiInstance instance, UiWindow parent, UiLParam creation);

    // While a job runs: the two fields read-only, the job and Close buttons disabled, and
    // Abort the one menu item that is live only then.
    void disableControls();
    void enableControls();

    bool jobRunning() const { return jobRunning_; }

    EditField addressField;
    EditField folderField;
    UiWindow showList;
    UiWindow refreshButton;
    UiWindow selectAllButton;
    EditField logPane;
    EditField statusLine;
    UiWindow getButton;
    UiWindow getPartsButton;
    UiWindow clearButton;
    UiWindow parseFileButton;
    UiWindow closeButton;
    UiWindow deleteButton;

private:
    bool jobRunning_ = false;
};

// Process-wide: the instance the dialogs load from.
extern UiInstance programInstance;

// The table of the window; owned by the window's thread (downloads take copies).
extern ShowTable showTable;
