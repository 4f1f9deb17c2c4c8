// ffprobe's report of a file in its default form: [STREAM], [FORMAT] and [PACKET] sections
// of key=value lines. Read line by line into what the muxing step checks; anything else it
// prints (messages, sections nested in [PROGRAM]) is passed over.
#pragma once

#include <string>
#include <vector>

// How many streams are kept; a file that claims more is not ours.
constexpr size_t kMaxProbedStreams = 32;

struct ProbedStream {
    int index = -1;
    std::string codecType; // "video", "audio", ...
    bool haveStart = false;
    double startTime = 0;               // seconds
    long long packets = -1;             // counted packets, -1 when not counted
    long long rateNum = 0, rateDen = 0; // frames per second as a fraction, 0/0 when unknown
    int sampleRate = 0;                 // audio samples per second, 0 when unknown
};

struct ProbeReport {
    std::vector<ProbedStream> streams; // each index once, in the order first seen
    bool haveDuration = false;
    double duration = 0; // seconds, of the whole file
    bool haveFirstPacket = false;
    double firstPacketPts = 0; // seconds: the first [PACKET] that had a time
    // The first stream of this type, or nullptr.
    const ProbedStream *first(const char *codecType) const;
};

class ProbeParser {
public:
    void line(const std::string &text);
    const ProbeReport &report() const { return report_; }

private:
    void endStream();
    std::string section_; // the outermost open section's name, while depth_ > 0
    size_t depth_ = 0;
    ProbedStream stream_;
    ProbeReport report_;
};

// Parses a whole decimal number or a decimal fraction of seconds; false for "N/A" and junk.
bool parseSeconds(const std::string &text, double *seconds);
