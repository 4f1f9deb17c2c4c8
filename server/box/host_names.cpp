// Host names without a resolver: a dotted IPv4 address, or a name listed in
// /etc/hosts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

namespace {

// The one result every lookup shares: found_host points at this address through found_list, and at
// found_name. A later lookup overwrites what an earlier caller was given, and even a failed one
// may change the address.
struct in_addr found_address;
char *found_list[2] = {reinterpret_cast<char *>(&found_address), nullptr};
char *no_aliases[1] = {nullptr};
char found_name[256];
struct hostent found_host = {found_name, no_aliases, AF_INET, 4, found_list};

bool is_blank(char c)
{
    // The carriage return counts as blank, so a file with CRLF line ends does not leave it stuck
    // to the last name.
    return c == ' ' || c == '\t' || c == '\r';
}

// Looks the name up in one line of /etc/hosts: an address, then names.
bool line_names(char *line, const char *name, struct in_addr *address)
{
    char *hash = strchr(line, '#');
    if (hash != nullptr)
        *hash = '\0';
    // Room for the address and 15 names; further names on the line are not looked at. The words
    // point into line, which is cut up in place.
    char *words[16];
    int count = 0;
    for (char *p = line; *p != '\0' && count < 16;) {
        while (is_blank(*p))
            ++p;
        if (*p == '\0')
            break;
        words[count++] = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
        if (*p != '\0')
            *p++ = '\0';
    }
    // The address is written before the names are compared, so it means something only when this
    // function returns true.
    if (count < 2 || inet_aton(words[0], address) == 0)
        return false;
    for (int i = 1; i < count; ++i) {
        if (strcmp(words[i], name) == 0)
            return true;
    }
    return false;
}

// The line is gathered across reads, so one that straddles two 1024-byte blocks is still seen
// whole.
bool hosts_file(const char *name, struct in_addr *address)
{
    int fd = open("/etc/hosts", O_RDONLY);
    if (fd < 0)
        return false;
    char line[512];
    size_t length = 0;
    bool found = false;
    char buffer[1024];
    ssize_t got;
    while (!found && (got = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got && !found; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                line[length] = '\0';
                found = line_names(line, name, address);
                // Characters past the 511th of a line are dropped, and the search goes on with
                // what fitted.
                length = 0;
            } else if (length + 1 < sizeof line) {
                line[length++] = c;
            }
        }
    }
    // The last line may lack its newline and is looked at here.
    if (!found && length > 0) {
        line[length] = '\0';
        found = line_names(line, name, address);
    }
    close(fd);
    return found;
}

} // namespace

extern "C" {

int inet_aton(const char *text, struct in_addr *address)
{
    uint32_t value = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9')
            return 0;
        uint32_t n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + uint32_t(*p++ - '0');
            // Checked at each digit, so n cannot overflow; a leading zero does not mean octal, and
            // "010" is 10.
            if (++digits > 3 || n > 255)
                return 0;
        }
        value = (value << 8) | n;
        if (part < 3 && *p++ != '.')
            return 0;
    }
    if (*p != '\0')
        return 0;
    address->s_addr = htonl(value);
    return 1;
}

in_addr_t inet_addr(const char *text)
{
    struct in_addr a;
    return inet_aton(text, &a) ? a.s_addr : INADDR_NONE;
}

struct hostent *gethostbyname(const char *name)
{
    if (name == nullptr || strlen(name) >= sizeof found_name)
        return nullptr;
    // The dotted form is tried first, so such a name never opens the hosts file.
    if (inet_aton(name, &found_address) == 0 && !hosts_file(name, &found_address))
        return nullptr;
    strcpy(found_name, name);
    return &found_host;
}

} // extern "C"
