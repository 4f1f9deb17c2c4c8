// Tests that open sockets run only inside a network namespace of their own (see
// tests/netns-run.sh), so that nothing they do can leave this machine.
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#define REQUIRE_OWN_NETNS()                                                                              \
    do {                                                                                                 \
        const char *inNetns = std::getenv("QUILLON_IN_NETNS");                                           \
        if (inNetns == nullptr || std::strcmp(inNetns, "1") != 0)                                        \
            GTEST_SKIP() << "run through tests/netns-run.sh (needs a network namespace of its own)";     \
    } while (0)
