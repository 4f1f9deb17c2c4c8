#include "loopback_server.h"

#include "support/sockets.h"

#include "resume_request.h"

#include <cerrno>
#include <chrono>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackServer::LoopbackServer(Handler handler, unsigned short port) : handler_(std::move(handler))
{
    int fd = quillontest::listenOn(port);
    if (fd < 0)
        return;
    listenFd_ = fd;
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // Stop, join, close, in this order: the thread polls listenFd_ until it has ended.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

std::vector<std::string> LoopbackServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::waitForRequests(size_t count)
{
    // At most 500 waits of 10 ms, about five seconds; then whatever has come is returned.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (requests_.size() >= count)
                return requests_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return requests();
}

void LoopbackServer::serve()
{
    while (!stopping_) {
        pollfd p = {listenFd_, POLLIN, 0};
        // Wakes every 20 ms, so that the destructor is not held up when no client connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        // One read, as the real server does: the client sends its request in one piece.
        char buffer[1025];
        ssize_t n = ::read(fd, buffer, 1024);
        std::string request(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // Called without the lock, so requests() stays usable while a handler blocks.
        handler_(fd, request);
        ::close(fd);
    }
}

bool LoopbackServer::sendAll(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool LoopbackServer::sendInPieces(int fd, const std::string &data, const std::vector<size_t> &pieces)
{
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        // `pieces` must not be empty or hold only zeros. Sizes 3 and 5 split ten bytes into 3, 5
        // and 2.
        size_t piece = pieces[i % pieces.size()];
        if (piece > data.size() - at)
            piece = data.size() - at;
        if (!sendAll(fd, data.data() + at, piece))
            return false;
        at += piece;
    }
    return true;
}

void LoopbackServer::answerStream(int fd, const std::string &request, const std::string &stream, bool knowsResume)
{
    if (request.compare(0, 9, "TYRESUME ") == 0) {
        if (!knowsResume)
            return;
        size_t offset = std::stoull(request.substr(9));
        sendAll(fd, resumeMarker(offset));
        if (offset < stream.size())
            sendAll(fd, stream.data() + offset, stream.size() - offset);
        return;
    }
    sendAll(fd, stream);
}

void LoopbackServer::resetOnClose(int fd)
{
    linger l;
    l.l_onoff = 1;
    l.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void LoopbackServer::resetWhenDelivered(int fd)
{
    for (int i = 0; i < 2000; ++i) {
        int unacknowledged = 0;
        // SIOCOUTQ gives the bytes not yet acknowledged.
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    resetOnClose(fd);
}
