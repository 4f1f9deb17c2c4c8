#include "ffprobe_output.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// At most 18 digits, which fit a long long, so strtoll cannot overflow. Signs and spaces are
// refused.
bool parseWhole(const std::string &text, long long *value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// "30000/1001" gives 30000 and 1001. A zero on either side is refused, so "0/0" leaves both
// targets as they were.
bool parseRate(const std::string &text, long long *num, long long *den)
{
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    long long n = 0, d = 0;
    if (!parseWhole(text.substr(0, slash), &n) || !parseWhole(text.substr(slash + 1), &d) || d == 0 || n == 0)
        return false;
    *num = n;
    *den = d;
    return true;
}

} // namespace

bool parseSeconds(const std::string &text, double *seconds)
{
    // Digits, one point, an optional leading minus: nothing the C library would read
    // further (no exponents, no "inf", no hexadecimal).
    if (text.empty() || text.size() > 32 || text.find_first_not_of("-0123456789.") != std::string::npos ||
        text.find('-', 1) != std::string::npos || text == "-" || text == "." || text == "-.")
        return false;
    if (text.find('.') != text.rfind('.'))
        return false;
    // strtod reports a range error only through errno and does not clear it on success, so an
    // older error would be mistaken for its own.
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v))
        return false;
    *seconds = v;
    return true;
}

// The pointer leads into streams, so it holds only while this report lives and its vector is
// unchanged.
const ProbedStream *ProbeReport::first(const char *codecType) const
{
    for (const ProbedStream &s : streams)
        if (s.codecType == codecType)
            return &s;
    return nullptr;
}

// The first stream with a given index wins and later ones are dropped. Streams that gave no index
// share -1, so one of them at most is kept.
void ProbeParser::endStream()
{
    for (const ProbedStream &s : report_.streams)
        if (s.index == stream_.index)
            return;
    if (report_.streams.size() < kMaxProbedStreams)
        report_.streams.push_back(stream_);
}

void ProbeParser::line(const std::string &text)
{
    if (text.size() > 2 && text[0] == '[' && text.back() == ']') {
        if (text[1] != '/') {
            // Nested sections (side data, a program's streams) are passed over whole.
            if (depth_ == 0) {
                section_ = text.substr(1, text.size() - 2);
                if (section_ == "STREAM")
                    stream_ = ProbedStream();
            }
            ++depth_;
        } else if (depth_ > 0) {
            --depth_;
            if (depth_ == 0 && section_ == "STREAM")
                endStream();
        }
        return;
    }
    if (depth_ != 1)
        return;
    size_t equals = text.find('=');
    if (equals == std::string::npos)
        return;
    std::string key = text.substr(0, equals), value = text.substr(equals + 1);
    double seconds = 0;
    if (section_ == "STREAM") {
        long long n = 0;
        if (key == "index" && parseWhole(value, &n) && n < 1000000)
            stream_.index = static_cast<int>(n);
        else if (key == "codec_type")
            stream_.codecType = value.substr(0, 16);
        else if (key == "start_time" && parseSeconds(value, &seconds)) {
            stream_.haveStart = true;
            stream_.startTime = seconds;
        } else if (key == "nb_read_packets" && parseWhole(value, &n))
            stream_.packets = n;
        else if (key == "r_frame_rate")
            parseRate(value, &stream_.rateNum, &stream_.rateDen);
        else if (key == "sample_rate" && parseWhole(value, &n) && n > 0 && n < 10000000)
            stream_.sampleRate = static_cast<int>(n);
    } else if (section_ == "FORMAT") {
        if (key == "duration" && parseSeconds(value, &seconds)) {
            report_.haveDuration = true;
            report_.duration = seconds;
        }
    } else if (section_ == "PACKET") {
        if (key == "pts_time" && !report_.haveFirstPacket && parseSeconds(value, &seconds)) {
            report_.haveFirstPacket = true;
            report_.firstPacketPts = seconds;
        }
    }
}
