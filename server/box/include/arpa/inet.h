#ifndef QUILLON_BOX_ARPA_INET_H
#define QUILLON_BOX_ARPA_INET_H
#include "box_c.h"
#include <netinet/in.h>
BOX_BEGIN
// Dotted IPv4 address (four decimal parts) to network order; INADDR_NONE if not one.
in_addr_t inet_addr(const char *text);
int inet_aton(const char *text, struct in_addr *address);
BOX_END
#endif
