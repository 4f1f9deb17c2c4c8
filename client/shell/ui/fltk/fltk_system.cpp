// Cursors, message boxes, the file chooser, the current directory, events and sleeps.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "file_filters.h"
#include "fltk_window.h"

namespace {

// What the system's Open dialog answers when the chosen path does not fit its buffer.
constexpr long kPathTooLong = 0x3003;

void showCursor(Fl_Cursor cursor)
{
    fltkui::start();
    for (Fl_Window *window = Fl::first_window(); window != nullptr; window = Fl::next_window(window))
        window->cursor(cursor);
    // The window's thread may block right after this (a refresh does): show it now.
    Fl::flush();
}

bool regularFile(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void uiShowWaitCursor()
{
    showCursor(FL_CURSOR_WAIT);
}

void uiShowArrowCursor()
{
    showCursor(FL_CURSOR_DEFAULT);
}

int uiMessageBox(UiWindow, const char *text, const char *caption, unsigned style)
{
    fltkui::start();
    // FLTK's message boxes are modal to the whole program, task-modal or not.
    if (caption != nullptr)
        fl_message_title(caption);
    if ((style & kUiBoxWarning) != 0)
        fl_alert("%s", text != nullptr ? text : "");
    else
        fl_message("%s", text != nullptr ? text : "");
    return kIdOk;
}

int uiOpenFileDialog(UiWindow, const OpenFileLayout &layout, std::string *path, long *error)
{
    fltkui::start();
    std::string directory;
    if (uiCurrentDirectory(&directory) < 0)
        directory = "/";
    std::string filter = chooserFilter(layout);
    Fl_File_Chooser chooser(directory.c_str(), filter.c_str(), Fl_File_Chooser::SINGLE, layout.title);
    chooser.filter_value(0);
    for (;;) {
        chooser.show();
        // The chooser keeps its window to itself: it is the shown one with our title.
        for (Fl_Window *window = Fl::first_window(); window != nullptr; window = Fl::next_window(window))
            if (window->label() != nullptr && std::strcmp(window->label(), layout.title) == 0) {
                fltkui::showWithFocus(window);
                break;
            }
        while (chooser.shown()) {
            Fl::wait(1e20);
            fltkui::serveSentMessages();
        }
        const char *chosen = chooser.value();
        if (chosen == nullptr)
            return 0;
        // The chosen file must exist: a name typed that does not is asked for again.
        if (!regularFile(chosen))
            continue;
        if (std::strlen(chosen) > static_cast<size_t>(layout.maxPath)) {
            if (error != nullptr)
                *error = kPathTooLong;
            return -1;
        }
        if (path != nullptr)
            *path = chosen;
        return 1;
    }
}

// --- files, threads, time ------------------------------------------------------------------

const char kUiPathSeparator = '/';

int uiCurrentDirectory(std::string *directory)
{
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return -1;
    *directory = buffer.data();
    return static_cast<int>(directory->size());
}
