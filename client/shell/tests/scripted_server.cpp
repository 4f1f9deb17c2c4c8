/*
 * Listens on port 3565 from a background thread and gives each connection its own thread, which
 * reads one request, records it, runs the handler and then closes the socket. The constructor
 * starts serve() only once the stop pipe and the listener exist. The destructor wakes serve()
 * through that pipe and joins it before closing the descriptors it polls.
 */
#include "scripted_server.h"

#include "support/sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedServer::ScriptedServer(std::function<void(const std::string &, int)> handler) : handler_(std::move(handler))
{
    if (pipe(stopPipe_) != 0)
        return;
    int fd = quillontest::listenOn(3565);
    if (fd < 0)
        return;
    // Set before the thread starts, because serve() reads it without a lock. On either early
    // return above it stays -1, which listening() reports as false.
    listener_ = fd;
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    if (stopPipe_[1] >= 0) {
        char stop = 1;
        (void)!write(stopPipe_[1], &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            close(fd);
}

std::vector<std::string> ScriptedServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool ScriptedServer::sendAll(int connection, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a client that has gone away into an error return; without it SIGPIPE
        // could end the whole test process.
        ssize_t n = send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ScriptedServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            break;
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Each connection on its own thread: a held stream must not block a listing.
        connections_.emplace_back([this, connection] {
            // The client sends its whole request in one piece and then only reads.
            char buffer[4096];
            ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            std::string request(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            handler_(request, connection);
            close(connection);
        });
    }
    // Handlers use this object's members, so serve() ends only after the last one has returned. A
    // handler that blocks holds up the destructor.
    for (std::thread &connection : connections_)
        connection.join();
}
