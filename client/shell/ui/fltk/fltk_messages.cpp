// Messages between threads and the message loop. FLTK dispatches the window's own events
// inside Fl::wait; messages that another thread sends wait in one queue, and the sender waits
// until the window's thread has handled its message, in whichever loop that thread is
// (the main loop, a modal dialog's, a message box's, the file chooser's, a wait for a thread).
#include <FL/Fl.H>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "fltk_window.h"

namespace {

struct SentMessage {
    UiWindowObject *target;
    unsigned message;
    UiParam wParam;
    UiLParam lParam;
    UiResult result = 0;
    bool done = false;
};

struct ThreadState {
    bool done = false;
};

std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<std::shared_ptr<SentMessage>> queue;
bool quit = false;

void serveFromAwake(void *)
{
    fltkui::serveSentMessages();
}

// What the loop hands the program for one round of FLTK's own dispatching.
constexpr unsigned char kLoopRound = 1;

} // namespace

struct UiThreadObject {
    std::thread thread;
    std::shared_ptr<ThreadState> state;
};

namespace fltkui {

void serveSentMessages()
{
    if (!onWindowThread())
        return;
    for (;;) {
        std::shared_ptr<SentMessage> item;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (queue.empty())
                return;
            item = queue.front();
            queue.pop_front();
        }
        UiResult result = dispatch(item->target, item->message, item->wParam, item->lParam);
        std::lock_guard<std::mutex> lock(queueMutex);
        item->result = result;
        item->done = true;
        queueChanged.notify_all();
    }
}

void releaseSenders(UiWindowObject *dialog)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    dialog->alive = false;
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->target == dialog) {
            (*it)->done = true;
            (*it)->result = 0;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    queueChanged.notify_all();
}

bool quitPosted()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return quit;
}

} // namespace fltkui

UiResult uiSendMessage(UiWindow window, unsigned message, UiParam wParam, UiLParam lParam)
{
    if (window == nullptr || !window->alive)
        return 0;
    UiWindowObject *dialog = window->dialog;
    if (!window->isDialog)
        return 0;
    if (fltkui::onWindowThread())
        return fltkui::dispatch(dialog, message, wParam, lParam);
    auto item = std::make_shared<SentMessage>(SentMessage{dialog, message, wParam, lParam});
    std::unique_lock<std::mutex> lock(queueMutex);
    // Checked under the lock that the window's end takes: no message waits on a gone window.
    if (!dialog->alive)
        return 0;
    queue.push_back(item);
    lock.unlock();
    Fl::awake(serveFromAwake, nullptr);
    lock.lock();
    queueChanged.wait(lock, [&] { return item->done; });
    return item->result;
}

int uiGetMessage(UiLoopMessage *message)
{
    fltkui::start();
    std::memset(message->bytes, 0, sizeof message->bytes);
    message->bytes[0] = kLoopRound;
    fltkui::serveSentMessages();
    if (!fltkui::quitPosted()) {
        if (Fl::wait(1e20) < 0)
            return -1;
        fltkui::serveSentMessages();
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!quit)
        return 1;
    quit = false;
    return 0;
}

bool uiIsDialogMessage(UiWindow, UiLoopMessage *message)
{
    // FLTK's windows do a dialog's keyboard handling themselves, inside Fl::wait.
    return message->bytes[0] == kLoopRound;
}

void uiTranslateAndDispatch(UiLoopMessage *) {}

void uiPostQuit(int)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        quit = true;
    }
    Fl::awake();
}

// --- threads -------------------------------------------------------------------------------

UiThread uiStartThread(void (*body)(void *), void *argument)
{
    auto *made = new UiThreadObject;
    made->state = std::make_shared<ThreadState>();
    std::shared_ptr<ThreadState> state = made->state;
    made->thread = std::thread([state, body, argument] {
        body(argument);
        std::lock_guard<std::mutex> lock(queueMutex);
        state->done = true;
        queueChanged.notify_all();
    });
    return made;
}

int uiWaitThread(UiThread thread, int timeoutMs)
{
    if (thread == nullptr)
        return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool serve = fltkui::onWindowThread();
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;) {
        if (thread->state->done) {
            lock.unlock();
            if (thread->thread.joinable())
                thread->thread.join();
            return 0;
        }
        if (serve && !queue.empty()) {
            lock.unlock();
            fltkui::serveSentMessages();
            lock.lock();
            continue;
        }
        if (queueChanged.wait_until(lock, deadline) == std::cv_status::timeout && !thread->state->done &&
            (!serve || queue.empty()))
            return -1;
    }
}

void uiReleaseThread(UiThread thread)
{
    if (thread == nullptr)
        return;
    bool done;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        done = thread->state->done;
    }
    if (thread->thread.joinable()) {
        if (done)
            thread->thread.join();
        else
            thread->thread.detach();
    }
    delete thread;
}
