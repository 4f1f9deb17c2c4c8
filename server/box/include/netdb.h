// Host names: a dotted address, or a name from /etc/hosts. The box has no
// resolver to ask.
#ifndef QUILLON_BOX_NETDB_H
#define QUILLON_BOX_NETDB_H
#include "box_c.h"
#include <netinet/in.h>
struct hostent {
    char *h_name;
    char **h_aliases;
    int h_addrtype;
    int h_length;
    char **h_addr_list;
};
#define h_addr h_addr_list[0]
BOX_BEGIN
struct hostent *gethostbyname(const char *name);
BOX_END
#endif
