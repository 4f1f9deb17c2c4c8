// Tests that open sockets or bind the real ports run only inside a network namespace of
// their own (tests/netns-run.sh), so that nothing they do can leave this machine. A test
// that needs two machines (a client and a server both on port 3565, with a fault proxy
// between them) starts the server in a further namespace of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillontest {

bool inOwnNetns();

// Starts argv in a fresh network namespace with only loopback up, as startProcess does
// (its output into logPath); the pid is the program's own. -1 on failure.
pid_t startInOwnNetns(const std::vector<std::string> &argv, const std::string &dir,
                      const std::vector<std::string> &extraEnv, const std::string &logPath);

// The file that names the network namespace of a running process.
std::string netnsOf(pid_t pid);

// As waitForListener, for 127.0.0.1:port in the namespace named by netnsFile.
bool waitForListenerIn(const std::string &netnsFile, unsigned short port);

} // namespace quillontest
