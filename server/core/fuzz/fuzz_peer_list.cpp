// Any bytes as the text of -A: the list either takes whole networks, each with a
// contiguous mask and no host bits, that read back as they were, or stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "peer_list.h"

namespace {

int prefix_of(uint32_t mask)
{
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0)
        ++prefix;
    return prefix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // a command-line argument ends at its first NUL

    PeerList list;
    // Some networks already there, as after an earlier -A.
    if (peer_list_add(&list, "10.0.0.0/8,127.0.0.1") != 0 || list.count != 2)
        abort();
    const PeerList before = list;
    if (peer_list_add(&list, text.c_str()) != 0) {
        if (memcmp(&before, &list, sizeof list) != 0)
            abort();
        return 0;
    }
    if (list.count <= before.count || list.count > PEER_LIST_MAX)
        abort();
    for (size_t i = before.count; i < list.count; ++i) {
        const PeerNetwork &n = list.network[i];
        const int prefix = prefix_of(n.mask);
        const uint32_t contiguous = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
        if (n.mask != contiguous || (n.address & ~n.mask) != 0)
            abort();
        if (!peer_allowed(list, n.address))
            abort();
        char address[PEER_ADDRESS_TEXT_SIZE];
        peer_address_text(n.address, address);
        char again[PEER_ADDRESS_TEXT_SIZE + 4];
        snprintf(again, sizeof again, "%s/%d", address, prefix);
        PeerList one;
        if (peer_list_add(&one, again) != 0 || one.count != 1 || one.network[0].address != n.address ||
            one.network[0].mask != n.mask)
            abort();
    }
    return 0;
}
