// The TiVo address the client starts with when nothing better is known (no preferences
// file, no address option). A private address of a typical home network; tests never use it.
#pragma once

#define QUILLON_DEFAULT_SERVER_ADDRESS "192.168.1.100"

constexpr const char kDefaultServerAddress[] = QUILLON_DEFAULT_SERVER_ADDRESS;
