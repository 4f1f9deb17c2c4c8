// The family of dialog controllers: each holds its dialog's controls and receives the
// dialog's messages from that dialog's procedure.
#pragma once

#include "ui.h"

class dlgController {
public:
    dlgController(UiWindow window, UiLParam creation) : window_(window), creation_(creation) {}
    virtual ~dlgController() = default;
    dlgController(const dlgController &) = delete;
    dlgController &operator=(const dlgController &) = delete;

    // A command: the control's or menu item's id and the notification code.
    virtual void onCommand(UiWindow window, int id, unsigned notification)
    {
        (void)window;
        (void)id;
        (void)notification;
    }
    // Every other message once the dialog exists; 0 when not handled.
    virtual UiResult onMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
    {
        (void)window;
        (void)message;
        (void)wParam;
        (void)lParam;
        return 0;
    }

    UiWindow window() const { return window_; }
    UiLParam creation() const { return creation_; }

private:
    UiWindow window_;
    UiLParam creation_;
};
