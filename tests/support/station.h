// A TiVo on this machine for the end-to-end tests, made by tests/fixtures/make-station.sh
// in a fresh folder: recordings packed by tysynth from ffmpeg's test sources, a disk image
// built by mfsimage with its catalog, the listing script, and the real quillond serving
// them on 127.0.0.1:3565. Start it only inside a network namespace of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/netns.h"
#include "support/process.h"

namespace quillontest {

// The command that starts quillond with args: the build's own, or the build that
// QUILLOND_UNDER_TEST names run by QUILLOND_EMULATOR (the box's, under qemu-ppc).
std::vector<std::string> quillondCommand(const std::vector<std::string> &args);

class Station {
public:
    Station();
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Each step false with failure set. The sources (v.m2v, a.mp2, a.ac3) and the
    // streams, each "NAME AUDIO [tysynth options]"; a stream cut at a chunk boundary into
    // two; the image from its object and recording lines, with the listing script;
    // quillond serving it.
    bool makeStreams(const std::vector<std::string> &streams);
    bool makeHalves(const std::string &name, const std::string &first, const std::string &second);
    bool makeImage(const std::string &objectsAndRecordings, int mediaSectors = 200000);
    bool start();
    // As start, but quillond runs in a network namespace of its own (serverNetns()), so
    // that a FaultProxy can listen on 127.0.0.1:3565 here and pass requests on to it.
    bool startApart();
    std::string serverNetns() const { return netnsOf(server); }
    // Ends the server (SIGTERM) if it runs; then the folder may be used again.
    void stop();
    // The usual TiVo: Nova in one part (one.ty) and Frontline in two (two.ty cut into
    // two-a.ty and two-b.ty), served.
    bool startTwoRecordings();

    // quillon-cli with this command and arguments, always aimed at 127.0.0.1; run in the
    // station's folder unless another is given.
    ProcessResult cli(const std::vector<std::string> &args, const std::string &dir = "") const;

    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
    std::string failure; // why a step failed
    pid_t server = -1;   // quillond, while it runs

private:
    bool script(const std::vector<std::string> &args);
};

} // namespace quillontest
