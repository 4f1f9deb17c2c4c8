/*
 * Tells whether the environment marks this run as isolated; only the exact value 1 counts.
 */
#include "support/netns.h"

#include <stdlib.h>
#include <string.h>

namespace quillontest {

bool inOwnNetns()
{
    const char *v = ::getenv("QUILLON_IN_NETNS");
    return v != nullptr && ::strcmp(v, "1") == 0;
}

} // namespace quillontest
