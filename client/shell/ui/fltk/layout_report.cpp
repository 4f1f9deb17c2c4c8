// Where the dialogs' controls ended up and when buttons change state, for the tests that drive
// the real program from outside: with QUILLON_LAYOUT_REPORT naming a file, each dialog shown
// and each enabling or disabling of a control adds its lines there.
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstdlib>

#include "fltk_window.h"

namespace {

std::FILE *openReport()
{
    const char *path = std::getenv("QUILLON_LAYOUT_REPORT");
    if (path == nullptr || *path == '\0')
        return nullptr;
    return std::fopen(path, "a");
}

} // namespace

namespace fltkui {

void reportLayout(const UiWindowObject *dialog)
{
    if (dialog == nullptr || dialog->window == nullptr)
        return;
    std::FILE *file = openReport();
    if (file == nullptr)
        return;
    fl_font(dialogFont(*dialog->layout), dialogFontSize(*dialog->layout));
    bool fixedPitch = fl_width("i") == fl_width("W");
    const Fl_Widget *window = dialog->window;
    // dialog ID X Y WIDTH HEIGHT MENU-HEIGHT BASE-X BASE-Y FIXED-PITCH
    std::fprintf(file, "dialog %d %d %d %d %d %d %d %d %d\n", dialog->id, window->x(), window->y(), window->w(),
                 window->h(), dialog->clientTop, dialog->units.x, dialog->units.y, fixedPitch ? 1 : 0);
    // control INDEX ID X Y WIDTH HEIGHT, in the window, in layout order
    for (size_t i = 0; i < dialog->controls.size(); ++i) {
        const Fl_Widget *widget = dialog->controls[i]->widget;
        if (widget != nullptr)
            std::fprintf(file, "control %zu %d %d %d %d %d\n", i, dialog->controls[i]->id, widget->x(), widget->y(),
                         widget->w(), widget->h());
    }
    std::fclose(file);
}

void reportEnabled(const UiWindowObject *control, bool enabled)
{
    if (control == nullptr || control->isDialog || control->dialog == nullptr)
        return;
    std::FILE *file = openReport();
    if (file == nullptr)
        return;
    // enabled DIALOG-ID CONTROL-ID 0|1
    std::fprintf(file, "enabled %d %d %d\n", control->dialog->id, control->id, enabled ? 1 : 0);
    std::fclose(file);
}

} // namespace fltkui
