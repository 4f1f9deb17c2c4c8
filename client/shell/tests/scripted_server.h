// A stand-in for quillond on 127.0.0.1:3565 for the few tests that need a server to hold a
// stream open at a chosen point; everything else talks to the real quillond. Serves each
// connection on a thread of its own. Only inside a network namespace of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/sockets.h"

class ScriptedServer {
public:
    // handler gets each request text and the connection; the connection closes when it returns.
    explicit ScriptedServer(std::function<void(const std::string &request, int connection)> handler);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    bool listening() const { return listener_ >= 0; }
    std::vector<std::string> requests();

    // Helpers for handlers.
    static bool sendAll(int connection, const std::string &bytes);
    // Waits until the client closes or shuts down its end, at most quillontest::kPeerEndWaitMs.
    static void waitForClientEnd(int connection) { quillontest::waitForPeerEnd(connection); }

private:
    void serve();

    std::function<void(const std::string &, int)> handler_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// A gate a server handler waits at until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};
