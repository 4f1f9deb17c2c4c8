// One client connection of the fault proxy: its request read, the server
// asked (or not), the reply passed on with the faults asked for, and the line
// that says how it ended.
#ifndef QUILLON_TOOLS_FAULTPROXY_RELAY_H
#define QUILLON_TOOLS_FAULTPROXY_RELAY_H

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

// What is done to one connection.
struct relay_plan {
    sockaddr_in server{};          // where requests go (in the proxy's server namespace)
    uint64_t bytes_per_second = 0; // 0: as fast as the peers go
    bool old_server = false;       // refuse what a server without the extension does not know
    int silence_seconds = 30;      // a peer silent this long is given up
};

enum class relay_end { end, cut, refused, reset, closed };

// Where a stream reply is cut: after `after` bytes (-1: never), with a reset, or with an
// orderly close (as a server killed there leaves it, its queued bytes sent).
struct relay_cut {
    int64_t after = -1;
    bool orderly = false;
};

struct relay_result {
    std::string request;      // the first read of the client, as sent on
    uint64_t reply_bytes = 0; // reply bytes the client was given
    relay_end how = relay_end::reset;
};

// The command words of the three requests every server knows.
bool is_old_request(const std::string &request);
// A stream reply: the requests whose replies a cut applies to.
bool is_stream_request(const std::string &request);

// Serves the accepted client connection (and closes it). cut_for is asked once
// the request is known to go to the server: where its reply is cut, if at all.
relay_result relay_connection(int client, const relay_plan &plan,
                              const std::function<relay_cut(const std::string &request)> &cut_for);

// "<request, escaped>\t<bytes>\t<end|cut|refused|reset|closed>\n".
std::string log_line(const relay_result &result);

#endif
