// Waiting in a test for something another thread or process does.
#pragma once

#include <functional>

namespace quillontest {

// Polls condition until it holds, at most timeoutMs (asking once more at the end); true
// when it held.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

} // namespace quillontest
