// The main window as the network layer and the demultiplexer see it.
#pragma once

#include "log_sink.h"
#include "ui.h"
#include "window_port.h"

// The messages through which the worker reports to the window; all are sent synchronously.
enum : unsigned {
    kMsgLogText = kUiUser,        // lParam: a finished text for the log pane
    kMsgStatusText = kUiUser + 1, // lParam: a finished text for the status line
    kMsgJobDone = kUiUser + 4,    // the worker has finished its job
};

// Texts for the log pane and the status line, sent to the window as messages 1024 and 1025:
// from any thread, and the call returns once the window's thread has shown the text. Once
// the window has gone, texts go nowhere.
class WindowLogSink : public LogSink {
public:
    explicit WindowLogSink(UiWindow window = nullptr) : window_(window) {}
    void attach(UiWindow window) { window_ = window; }
    void logText(const char *text) override;
    void statusText(const char *text) override;

private:
    UiWindow window_;
};

// What the recordings list and the delete command use of the window; on its thread only.
class MainWindowPort : public WindowPort {
public:
    void attach(UiWindow window);

    void logText(const char *text) override { sink_.logText(text); }
    void statusText(const char *text) override { sink_.statusText(text); }
    std::string addressText() override;
    std::vector<int> selectedItems() override;
    void selectAllItems() override;
    void clearList() override;
    void addListLine(const char *line) override;
    void setListExtent(int pixels) override;
    void showWaitCursor() override;
    void showArrowCursor() override;

private:
    UiWindow window_ = nullptr;
    WindowLogSink sink_;
};

extern MainWindowPort mainWindowPort;
