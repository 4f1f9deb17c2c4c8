#include "peer_list.h"

#include <cstdio>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number of at most max_digits digits, without a leading zero,
// not above limit. Moves *text past it; -1 when there is none.
long read_number(const char **text, int max_digits, long limit)
{
    const char *p = *text;
    if (!is_digit(*p))
        return -1;
    if (*p == '0' && is_digit(p[1]))
        return -1; // "010" could be read as octal elsewhere
    long value = 0;
    int digits = 0;
    while (is_digit(*p)) {
        if (++digits > max_digits)
            return -1;
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > limit)
        return -1;
    *text = p;
    return value;
}

// One network from *text up to a comma or the end; moves *text to that byte.
int read_network(const char **text, PeerNetwork *network)
{
    const char *p = *text;
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return -1;
            ++p;
        }
        const long value = read_number(&p, 3, 255);
        if (value < 0)
            return -1;
        address = (address << 8) | static_cast<uint32_t>(value);
    }
    long prefix = 32;
    if (*p == '/') {
        ++p;
        prefix = read_number(&p, 2, 32);
        if (prefix < 0)
            return -1;
    }
    if (*p != ',' && *p != '\0')
        return -1;
    // A shift by 32 is undefined: /0 is the empty mask.
    const uint32_t mask = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
    network->address = address & mask;
    network->mask = mask;
    *text = p;
    return 0;
}

} // namespace

int peer_list_add(PeerList *list, const char *text)
{
    size_t count = list->count;
    PeerNetwork added[PEER_LIST_MAX];
    size_t n = 0;
    const char *p = text;
    for (;;) {
        if (count + n >= PEER_LIST_MAX)
            return -1;
        if (read_network(&p, &added[n]) != 0)
            return -1;
        ++n;
        if (*p == '\0')
            break;
        ++p; // the comma; an item must follow it
    }
    for (size_t i = 0; i < n; ++i)
        list->network[count + i] = added[i];
    list->count = count + n;
    return 0;
}

bool peer_allowed(const PeerList &list, uint32_t address)
{
    for (size_t i = 0; i < list.count; ++i) {
        if ((address & list.network[i].mask) == list.network[i].address)
            return true;
    }
    return false;
}

void peer_address_text(uint32_t address, char *out)
{
    snprintf(out, PEER_ADDRESS_TEXT_SIZE, "%u.%u.%u.%u", static_cast<unsigned>(address >> 24),
             static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
             static_cast<unsigned>(address & 0xFF));
}
