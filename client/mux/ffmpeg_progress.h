// ffmpeg's output while it muxes: its "-progress" lines (key=value, a block ending with
// "progress=continue" or "progress=end") become one status text that updates; its other
// lines are messages, of which the last few are kept for the log when it fails.
#pragma once

#include <deque>
#include <string>

#include "tool_output.h"

// Longest value shown from a progress line.
constexpr size_t kMaxProgressValue = 24;

class FfmpegProgress {
public:
    // One line of the output. True when it ended a progress block, so that the status
    // text is new.
    bool line(const std::string &text);
    const std::string &outTime() const { return outTime_; }
    const std::string &frame() const { return frame_; }
    bool ended() const { return ended_; }
    // The last message lines, oldest first.
    const std::deque<std::string> &lastLines() const { return lastLines_; }

private:
    std::string outTime_ = "00:00:00";
    std::string frame_ = "0";
    bool ended_ = false;
    std::deque<std::string> lastLines_;
};

// Whether a line is one of ffmpeg's key=value progress lines rather than a message.
bool isProgressLine(const std::string &text);
