// A TiVo on this machine for the window's tests: recordings packed by tysynth from ffmpeg's
// test sources, a disk image built by mfsimage with its catalog, the listing script, and the
// real quillond serving them on 127.0.0.1:3565. Only inside a network namespace of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs argv to completion in dir; its exit status, or -1. Output goes to logPath.
int runTool(const std::vector<std::string> &argv, const std::string &dir, const std::string &logPath);

class Station {
public:
    ~Station();

    // Each step false with failure set. The sources and the streams, each
    // "NAME AUDIO [tysynth options]"; then the image from its object and recording lines, with
    // the listing script; then quillond serving it.
    bool makeStreams(const std::vector<std::string> &streams);
    bool makeImage(const std::string &objectsAndRecordings);
    bool start();
    void stop();
    // The TiVo the window tests use: Nova in one part (one.ty) and Frontline in two
    // (two.ty cut at a chunk boundary into two-a.ty and two-b.ty), served.
    bool startTwoRecordings();

    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
    std::string failure;

private:
    bool run(const std::vector<std::string> &argv);
    pid_t server_ = -1;
};
