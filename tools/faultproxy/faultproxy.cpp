// faultproxy: stands between a client and quillond and breaks their
// connections on purpose, for end-to-end tests of the client's faults.
//
//   faultproxy --listen 127.0.0.1:3565 --to 127.0.0.1:3565 [--to-netns PATH]
//              [--cut N[,N...]] [--throttle BYTES_PER_SECOND] [--old-server] [--silence SECONDS]
//
// The client always connects to port 3565 and quillond binds it, so the two
// live in network namespaces of their own: the proxy listens in the one it is
// started in (the client's) and, with --to-netns (a namespace file such as
// /proc/PID/ns/net of the server), makes its connections to the server in
// that one. For instance, with the test in its own namespace:
//
//   unshare -n -- sh -c 'ip link set lo up && exec quillond -n' &   # the server, pid $!
//   faultproxy --listen 127.0.0.1:3565 --to 127.0.0.1:3565 --to-netns /proc/$!/ns/net --cut 300000
//
// (tests/support/fault_proxy.h does this for a test.) Connections are served
// one at a time, as quillond serves them:
//   --cut N1,N2,...  the k-th stream reply (a request beginning TYSTREAM or
//                    TYRESUME that goes to the server) reaches the client up to
//                    Nk bytes and then ends in a reset; the server's end is
//                    closed. A reply of Nk bytes or fewer passes whole, and so do
//                    the stream replies after the last N. Written "Nk:close", the
//                    cut is an orderly close instead, as a server killed there
//                    leaves its stream.
//   --throttle B     reply bytes pass at most B a second.
//   --old-server     a request other than SHOWING, TYSTREAM..., DELETE... is
//                    answered as a server without the extension answers it: the
//                    connection closed with no bytes, the server not asked.
//   --silence S      a connection on which neither peer moved a byte for S
//                    seconds (default 30) is reset on both sides.
// Standard output: "listening\n" once connections are taken, then for each
// connection as it ends "<request>\t<reply bytes passed>\t<end|cut|refused|reset|closed>\n"
// (the request's \r, \n, \t and \\ escaped, other control bytes as \xHH).
// SIGTERM ends it with status 0; a usage error gives status 2.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "relay.h"

namespace {

struct settings {
    sockaddr_in listen_address{};
    sockaddr_in server_address{};
    std::string server_netns;
    std::vector<relay_cut> cuts;
    relay_plan plan;
};

int usage(const char *why)
{
    std::fprintf(
        stderr,
        "faultproxy: %s\n"
        "usage: faultproxy --listen 127.0.0.1:PORT --to 127.0.0.1:PORT [--to-netns PATH]\n"
        "                  [--cut N[,N...]] [--throttle BYTES_PER_SECOND] [--old-server] [--silence SECONDS]\n",
        why);
    return 2;
}

// A whole decimal number of at most 18 digits; -1 otherwise.
int64_t parse_count(const std::string &text)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

// "A.B.C.D:PORT" on this machine's loopback only: the proxy never reaches out.
bool parse_address(const std::string &text, sockaddr_in *address)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    const int64_t port = parse_count(text.substr(colon + 1));
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, text.substr(0, colon).c_str(), &address->sin_addr) != 1)
        return false;
    address->sin_port = htons(uint16_t(port));
    return (ntohl(address->sin_addr.s_addr) >> 24) == 127;
}

bool parse_cuts(const std::string &text, std::vector<relay_cut> *cuts)
{
    const std::string orderly = ":close";
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        relay_cut cut;
        if (item.size() > orderly.size() && item.compare(item.size() - orderly.size(), orderly.size(), orderly) == 0) {
            cut.orderly = true;
            item.erase(item.size() - orderly.size());
        }
        cut.after = parse_count(item);
        if (cut.after < 0)
            return false;
        cuts->push_back(cut);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

// Options as "--name value" or "--name=value". 0, or the usage status.
int parse_args(int argc, char **argv, settings *s)
{
    bool have_listen = false, have_to = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        const size_t equals = name.find('=');
        const bool inline_value = equals != std::string::npos;
        if (inline_value) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        if (name == "--old-server" && !inline_value) {
            s->plan.old_server = true;
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= argc)
                return usage(("no value for " + name).c_str());
            value = argv[++i];
        }
        if (name == "--listen") {
            if (!parse_address(value, &s->listen_address))
                return usage("--listen takes a loopback ADDRESS:PORT");
            have_listen = true;
        } else if (name == "--to") {
            if (!parse_address(value, &s->server_address))
                return usage("--to takes a loopback ADDRESS:PORT");
            have_to = true;
        } else if (name == "--to-netns") {
            s->server_netns = value;
        } else if (name == "--cut") {
            if (!parse_cuts(value, &s->cuts))
                return usage("--cut takes byte counts (each may end in :close) separated by commas");
        } else if (name == "--throttle") {
            const int64_t n = parse_count(value);
            if (n <= 0)
                return usage("--throttle takes a number of bytes per second above 0");
            s->plan.bytes_per_second = uint64_t(n);
        } else if (name == "--silence") {
            const int64_t n = parse_count(value);
            if (n <= 0 || n > 86400)
                return usage("--silence takes 1 to 86400 seconds");
            s->plan.silence_seconds = int(n);
        } else {
            return usage(("unknown option " + name).c_str());
        }
    }
    if (!have_listen || !have_to)
        return usage("--listen and --to are needed");
    s->plan.server = s->server_address;
    return 0;
}

void stop(int)
{
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    settings s;
    if (const int status = parse_args(argc, argv, &s))
        return status;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, stop);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listener, reinterpret_cast<sockaddr *>(&s.listen_address), sizeof s.listen_address) != 0 ||
        listen(listener, 16) != 0) {
        std::fprintf(stderr, "faultproxy: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    // The listener stays in this namespace; every socket made from here on is
    // the server's.
    if (!s.server_netns.empty()) {
        const int ns = open(s.server_netns.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "faultproxy: cannot enter %s: %s\n", s.server_netns.c_str(), std::strerror(errno));
            return 1;
        }
        close(ns);
    }
    std::fputs("listening\n", stdout);
    std::fflush(stdout);

    size_t stream_replies = 0;
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            std::fprintf(stderr, "faultproxy: accept: %s\n", std::strerror(errno));
            return 1;
        }
        // The cut is chosen when the request is known; a refused one is no reply.
        const relay_result result = relay_connection(client, s.plan, [&](const std::string &request) {
            if (!is_stream_request(request))
                return relay_cut();
            const size_t k = stream_replies++;
            return k < s.cuts.size() ? s.cuts[k] : relay_cut();
        });
        std::fputs(log_line(result).c_str(), stdout);
        std::fflush(stdout);
    }
}
