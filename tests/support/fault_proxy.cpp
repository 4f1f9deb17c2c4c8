#include "support/fault_proxy.h"

#include <sstream>

#include "support/files.h"
#include "support/process.h"
#include "support/wait.h"

namespace quillontest {

FaultProxy::~FaultProxy()
{
    stop();
}

bool FaultProxy::start(const std::string &serverNetns, const std::vector<std::string> &options,
                       const std::string &logPath)
{
    logPath_ = logPath;
    std::vector<std::string> argv = {FAULTPROXY_PATH,  "--listen",   "127.0.0.1:3565", "--to",
                                     "127.0.0.1:3565", "--to-netns", serverNetns};
    argv.insert(argv.end(), options.begin(), options.end());
    pid = startProcess(argv, ".", {}, logPath);
    if (pid > 0 && waitUntil([&] { return readFile(logPath).find("listening\n") != std::string::npos; }))
        return true;
    failure = "faultproxy did not start: " + readFile(logPath);
    stop();
    return false;
}

void FaultProxy::stop()
{
    stopProcess(&pid);
}

std::vector<FaultProxy::Connection> FaultProxy::connections() const
{
    std::vector<Connection> all;
    std::istringstream log(readFile(logPath_));
    for (std::string line; std::getline(log, line);) {
        const size_t second = line.rfind('\t');
        const size_t first =
            second == std::string::npos || second == 0 ? std::string::npos : line.rfind('\t', second - 1);
        if (first == std::string::npos)
            continue; // not a connection's line
        Connection c;
        c.request = line.substr(0, first);
        c.replyBytes = std::stoull(line.substr(first + 1, second - first - 1));
        c.how = line.substr(second + 1);
        all.push_back(c);
    }
    return all;
}

bool FaultProxy::waitForConnections(size_t count, int timeoutMs) const
{
    return waitUntil([&] { return connections().size() >= count; }, timeoutMs);
}

} // namespace quillontest
