// A stand-in for quillond in tests: accepts on 127.0.0.1:3565 (inside the test's own
// network namespace), reads one request per connection, lets the test answer it, closes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/sockets.h"

class LoopbackServer {
public:
    // Answers one request on connection fd; the server closes fd afterwards.
    using Handler = std::function<void(int fd, const std::string &request)>;

    explicit LoopbackServer(Handler handler, unsigned short port = 3565);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    bool listening() const { return listenFd_ >= 0; }
    // Every request received so far, in order.
    std::vector<std::string> requests();
    // The requests once at least `count` have come (or after a few seconds).
    std::vector<std::string> waitForRequests(size_t count);

    // Helpers for handlers.
    static bool sendAll(int fd, const void *data, size_t length);
    static bool sendAll(int fd, const std::string &text) { return sendAll(fd, text.data(), text.size()); }
    // Sends in pieces of the given sizes, cycling through them.
    static bool sendInPieces(int fd, const std::string &data, const std::vector<size_t> &pieces);
    // Answers as quillond does with the stream of one recording: TYSTREAM from the start,
    // TYRESUME with its marker and the rest from the offset asked; knowsResume false is a
    // server without the resume request (it closes such a request with nothing sent).
    static void answerStream(int fd, const std::string &request, const std::string &stream, bool knowsResume = true);
    // Makes the close that follows a reset instead of an orderly end.
    static void resetOnClose(int fd);
    // resetOnClose once the client has acknowledged everything sent (and had a moment to
    // read it), so that the reset cannot throw away bytes still in flight.
    static void resetWhenDelivered(int fd);
    // Holds the connection open, silent, until the client closes its end (at most maxMs).
    static void waitForClientEnd(int fd, int maxMs = quillontest::kPeerEndWaitMs)
    {
        quillontest::waitForPeerEnd(fd, maxMs);
    }

private:
    void serve();

    Handler handler_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
