// Tests that open sockets run only inside a network namespace of their own (see
// tests/netns-run.sh), so that nothing they do can leave this machine.
#pragma once

#include <gtest/gtest.h>

#include "support/netns.h"

#define REQUIRE_OWN_NETNS()                                                                                            \
    do {                                                                                                               \
        if (!quillontest::inOwnNetns())                                                                                \
            GTEST_SKIP() << "run through tests/netns-run.sh (needs a network namespace of its own)";                   \
    } while (0)
