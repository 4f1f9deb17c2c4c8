/*
 * Turns calls on the log sink and the window port into calls on the window and its controls. Texts
 * travel as messages carrying only a pointer, which has to stay valid until the send returns. The
 * address and list calls look their control up by id each time, so no control handle is kept.
 * attach comes before the rest, as the port and its own sink both start with a null window.
 */
#include "window_sink.h"

#include "layouts.h"

MainWindowPort mainWindowPort;

void WindowLogSink::logText(const char *text)
{
    uiSendMessage(window_, kMsgLogText, 0, reinterpret_cast<UiLParam>(text));
}

void WindowLogSink::statusText(const char *text)
{
    uiSendMessage(window_, kMsgStatusText, 0, reinterpret_cast<UiLParam>(text));
}

void MainWindowPort::attach(UiWindow window)
{
    window_ = window;
    sink_.attach(window);
}

std::string MainWindowPort::addressText()
{
    return uiGetText(uiGetControl(window_, kIdAddress));
}

std::vector<int> MainWindowPort::selectedItems()
{
    return uiListSelection(uiGetControl(window_, kIdShowList));
}

void MainWindowPort::selectAllItems()
{
    UiWindow list = uiGetControl(window_, kIdShowList);
    uiListSelectRange(list, 0, uiListCount(list));
}

void MainWindowPort::clearList()
{
    uiListReset(uiGetControl(window_, kIdShowList));
}

void MainWindowPort::addListLine(const char *line)
{
    uiListAdd(uiGetControl(window_, kIdShowList), line);
}

void MainWindowPort::setListExtent(int pixels)
{
    uiListSetHorizontalExtent(uiGetControl(window_, kIdShowList), pixels);
}

void MainWindowPort::showWaitCursor()
{
    uiShowWaitCursor();
}

void MainWindowPort::showArrowCursor()
{
    uiShowArrowCursor();
}
