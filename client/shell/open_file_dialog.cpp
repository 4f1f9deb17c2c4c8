/*
 * Shows the Open dialog and reports a failure in a message box with its error number, so callers
 * need only check the result.
 */
#include "open_file_dialog.h"

#include <cstdio>

#include "layouts.h"
#include "shell_texts.h"

int chooseTyFile(UiWindow owner, std::string *path)
{
    long error = 0;
    int chosen = uiOpenFileDialog(owner, kTyFileOpenLayout, path, &error);
    if (chosen < 0) {
        char text[128];
        std::snprintf(text, sizeof text, kTextOpenDialogFailed, error);
        uiMessageBox(owner, text, nullptr, 0);
        return -1;
    }
    return chosen;
}
