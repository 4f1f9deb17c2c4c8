/*
 * Defines IPv4 addresses, ports and the socket address that carries them to the socket calls.
 */
#ifndef QUILLON_BOX_NETINET_IN_H
#define QUILLON_BOX_NETINET_IN_H
#include <stdint.h>
#include <sys/socket.h>
typedef uint32_t in_addr_t;
typedef uint16_t in_port_t;
struct in_addr {
    in_addr_t s_addr;
};
struct sockaddr_in {
    sa_family_t sin_family;
    in_port_t sin_port;
    struct in_addr sin_addr;
    // Pads the structure to the 16 bytes of struct sockaddr: 2 + 2 + 4 + 8.
    unsigned char sin_zero[8];
};
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define INADDR_ANY ((in_addr_t)0x00000000)
#define INADDR_LOOPBACK ((in_addr_t)0x7f000001)
#define INADDR_NONE ((in_addr_t)0xffffffff)
// The box is big-endian: network order is host order.
#define htons(x) ((uint16_t)(x))
#define ntohs(x) ((uint16_t)(x))
#define htonl(x) ((uint32_t)(x))
#define ntohl(x) ((uint32_t)(x))
#endif
