// Which peers quillond serves: a short list of IPv4 networks, "A.B.C.D/N"
// each, joined by commas. A peer outside every network is turned away.
#ifndef QUILLON_SERVER_CORE_PEER_LIST_H
#define QUILLON_SERVER_CORE_PEER_LIST_H

#include <cstddef>
#include <cstdint>

// A list longer than this is refused as malformed.
constexpr size_t PEER_LIST_MAX = 32;
// "255.255.255.255" and its end.
constexpr size_t PEER_ADDRESS_TEXT_SIZE = 16;

struct PeerNetwork {
    uint32_t address; // host order, host bits cleared
    uint32_t mask;    // host order
};

struct PeerList {
    PeerNetwork network[PEER_LIST_MAX];
    size_t count = 0;
};

// Appends the networks of text to list. Each is four decimal parts of 0 to
// 255 (no sign, no leading zero) and "/" and a prefix length of 0 to 32; a bare
// address stands for itself (/32), and host bits beyond the prefix are
// ignored. Returns 0, or -1 with list unchanged for anything else (an empty
// item, a stray byte, too many networks).
int peer_list_add(PeerList *list, const char *text);

// Whether address (host order) lies in one of the networks.
bool peer_allowed(const PeerList &list, uint32_t address);

// The address (host order) as a dotted quad in out (PEER_ADDRESS_TEXT_SIZE bytes).
void peer_address_text(uint32_t address, char *out);

#endif
