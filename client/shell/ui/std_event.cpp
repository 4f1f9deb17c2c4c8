// The auto-reset event and short sleeps over the C++ standard library, shared by the
// backends that run on it (memory and FLTK); Win32 has its own.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ui.h"

struct UiEventObject {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool closed = false;
};

namespace {

// Closed events stay allocated until the end, so that a late waiter finds them closed.
std::mutex eventsMutex;
std::vector<std::unique_ptr<UiEventObject>> &events()
{
    static std::vector<std::unique_ptr<UiEventObject>> all;
    return all;
}

} // namespace

UiEvent uiCreateEvent()
{
    std::lock_guard<std::mutex> lock(eventsMutex);
    events().push_back(std::make_unique<UiEventObject>());
    return events().back().get();
}

void uiSetEvent(UiEvent event)
{
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    event->changed.notify_one();
}

int uiWaitEvent(UiEvent event)
{
    if (event == nullptr)
        return -1;
    std::unique_lock<std::mutex> lock(event->mutex);
    event->changed.wait(lock, [&] { return event->signalled || event->closed; });
    if (!event->signalled)
        return -1;
    event->signalled = false;
    return 0;
}

void uiCloseEvent(UiEvent event)
{
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->closed = true;
    event->changed.notify_all();
}

void uiSleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
