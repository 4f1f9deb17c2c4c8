/*
 * Polls a condition every 2 ms against a deadline on the steady clock.
 */
#include "support/wait.h"

#include <chrono>
#include <thread>

namespace quillontest {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The condition may have come true since the loop asked, for example while this thread was
        // not scheduled.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace quillontest
