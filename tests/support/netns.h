// Tests that open sockets or bind the real ports run only inside a network namespace of
// their own (tests/netns-run.sh), so that nothing they do can leave this machine.
#pragma once

namespace quillontest {

bool inOwnNetns();

} // namespace quillontest
