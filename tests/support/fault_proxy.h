// The fault proxy (tools/faultproxy) between a test's client and a real quillond: the
// server runs in a network namespace of its own (startInOwnNetns, or
// Station::startApart), the proxy listens on 127.0.0.1:3565 in the test's namespace and
// forwards to port 3565 in the server's, cutting, throttling or refusing as asked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillontest {

class FaultProxy {
public:
    FaultProxy() = default;
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    // Starts the proxy towards the server in serverNetns (a file such as netnsOf(pid))
    // with the given options ("--cut", "300000", "--old-server", ...), its output into
    // logPath, and waits until it listens. False with failure set.
    bool start(const std::string &serverNetns, const std::vector<std::string> &options, const std::string &logPath);
    // Ends it (SIGTERM) if it runs.
    void stop();

    // One line of the proxy per connection that has ended.
    struct Connection {
        std::string request; // as the proxy logs it: \r, \n, \t and \\ escaped
        unsigned long long replyBytes = 0;
        std::string how; // end, cut, refused or reset
    };
    std::vector<Connection> connections() const;
    // Waits until at least count connections have ended; false after timeoutMs.
    bool waitForConnections(size_t count, int timeoutMs = 20000) const;

    std::string failure;
    pid_t pid = -1;

private:
    std::string logPath_;
};

} // namespace quillontest
