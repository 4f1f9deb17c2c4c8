// Settings the demultiplexer reads at each use. The caller owns them and hands them to
// each context; the window thread writes its own from the Options menu while a worker
// splits a stream, so each is a single atomic word.
#pragma once

#include <atomic>

struct DemuxOptions {
    std::atomic<int> verboseLevel{0};      // 0..3; 2 and 3 are separate sets, not a scale
    std::atomic<bool> makeTxtFiles{false}; // open a .txt log per stream
    std::atomic<int> initialJump{0};       // good chunks skipped at the start of a stream
    std::atomic<int> lengthLimit{0};       // chunks; 0 = no limit
};
