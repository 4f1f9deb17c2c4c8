// What the recordings list and the delete command need of the main window: the address
// field, the recordings list box, the cursor, and the log pane / status line (the LogSink).
// The Win32 window, the in-memory test window and quillon-cli each implement it.
// Every call comes on the window's own thread: only fetchShowList, deleteShows and
// selectAllShows use a WindowPort; downloads on the worker see the window as a LogSink only.
#pragma once

#include <string>
#include <vector>

#include "log_sink.h"

class WindowPort : public LogSink {
public:
    // The address field's whole text as it stands now (callers cut it to 255 characters).
    virtual std::string addressText() = 0;

    // Positions of the selected list items, ascending (list position == ShowTable index).
    virtual std::vector<int> selectedItems() = 0;
    // Selects every item of the list (Select All).
    virtual void selectAllItems() = 0;
    // Removes every item of the list.
    virtual void clearList() = 0;
    // Adds one finished line at the end of the list; the text is shown as it stands.
    virtual void addListLine(const char *line) = 0;
    // Width in pixels over which the list scrolls horizontally.
    virtual void setListExtent(int pixels) = 0;

    // The hourglass while the window's thread is busy talking to the server, the arrow after.
    virtual void showWaitCursor() = 0;
    virtual void showArrowCursor() = 0;
};
