#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "support/process.h"
#include "support/sockets.h"

namespace quillontest {

bool inOwnNetns()
{
    const char *v = ::getenv("QUILLON_IN_NETNS");
    return v != nullptr && ::strcmp(v, "1") == 0;
}

pid_t startInOwnNetns(const std::vector<std::string> &argv, const std::string &dir,
                      const std::vector<std::string> &extraEnv, const std::string &logPath)
{
    // unshare and sh exec in place, so the process started is the program itself.
    std::vector<std::string> wrapped = {"unshare", "-n", "--", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return startProcess(wrapped, dir, extraEnv, logPath);
}

std::string netnsOf(pid_t pid)
{
    return "/proc/" + std::to_string(pid) + "/ns/net";
}

bool waitForListenerIn(const std::string &netnsFile, unsigned short port)
{
    // Entering a namespace moves only the calling thread, so a thread of its own
    // looks there and the test stays where it is. The file is opened afresh for
    // each try: a process just started may not have its own namespace yet.
    bool listening = false;
    std::thread look([&] {
        for (int i = 0; i < 500 && !listening; ++i) {
            const int ns = ::open(netnsFile.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
                const int fd = connectTo(port);
                listening = fd >= 0;
                if (fd >= 0)
                    ::close(fd);
            }
            if (ns >= 0)
                ::close(ns);
            if (!listening)
                ::usleep(10000);
        }
    });
    look.join();
    return listening;
}

} // namespace quillontest
