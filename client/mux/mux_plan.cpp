#include "mux_plan.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "mux_messages.h"

namespace {

// ffmpeg's AAC encoder starts with this many samples of silence that a player skips.
constexpr double kAacPrimingSamples = 1024;
// One frame out for each frame in: a frame flagged interlaced is made progressive from its
// two fields; one already progressive passes untouched.
constexpr char kDeinterlaceFilter[] = "bwdif=mode=send_frame:parity=auto:deint=interlaced";

std::string secondsText(double seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// The attribute has the compiler check each call's arguments against its format. It sits on a
// declaration of its own because GCC does not take it on a definition.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char *format, ...)
{
    // Longer text is cut to 159 characters and still ends in a zero byte.
    char text[160];
    va_list args;
    va_start(args, format);
    // After a failure the buffer's content is not defined, so it is made an empty string before it
    // is returned.
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    return text;
}

} // namespace

std::string toolFileArgument(const std::string &path)
{
    // The file protocol's own prefix: what follows is a path and nothing else.
    return "file:" + path;
}

std::vector<std::string> muxArguments(const std::string &ffmpeg, const MuxInputs &inputs, MuxFormat format,
                                      const std::string &output)
{
    std::vector<std::string> argv = {ffmpeg,  "-hide_banner", "-nostdin", "-nostats", "-loglevel",
                                     "error", "-progress",    "pipe:1",   "-n"};
    if (inputs.videoDelay > 0) {
        argv.push_back("-itsoffset");
        argv.push_back(secondsText(inputs.videoDelay));
    }
    // The raw video carries no presentation times of its own: ffmpeg makes them from the
    // picture order, so that every packet has one in the container.
    for (const char *arg : {"-fflags", "+genpts", "-f", "mpegvideo", "-i"})
        argv.push_back(arg);
    argv.push_back(toolFileArgument(inputs.video));
    if (inputs.audioDelay > 0) {
        argv.push_back("-itsoffset");
        argv.push_back(secondsText(inputs.audioDelay));
    }
    argv.push_back("-f");
    argv.push_back(inputs.dolbyDigital ? "ac3" : "mp3"); // ffmpeg's reader of every MPEG audio layer
    argv.push_back("-i");
    argv.push_back(toolFileArgument(inputs.audio));
    for (const char *arg : {"-map", "0:v:0", "-map", "1:a:0"})
        argv.push_back(arg);
    const EncodeSettings &encode = inputs.encode;
    if (encode.codec == kEncodeNone) {
        argv.push_back("-c");
        argv.push_back("copy");
    } else {
        // Frames keep their times as the input gives them: none is dropped or doubled.
        for (const char *arg : {"-vf", kDeinterlaceFilter, "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-c:v"})
            argv.push_back(arg);
        argv.push_back(encoderName(encode.codec));
        argv.push_back("-preset");
        argv.push_back(encode.preset.empty() ? kDefaultPreset : encode.preset);
        argv.push_back("-crf");
        argv.push_back(std::to_string(encode.crf >= 0 ? encode.crf : defaultCrf(encode.codec)));
        // The tag Apple's players look for; others read either.
        if (encode.codec == kEncodeHevc && format == kMuxMp4) {
            argv.push_back("-tag:v");
            argv.push_back("hvc1");
        }
        if (inputs.dolbyDigital) {
            argv.push_back("-c:a");
            argv.push_back("copy");
        } else {
            for (const char *arg : {"-c:a", "aac", "-b:a", kEncodeAacBitRate})
                argv.push_back(arg);
        }
    }
    if (muxKeepsTags(format)) {
        const std::pair<const char *, const std::string *> tags[] = {
            {"title=", &inputs.title}, {"description=", &inputs.description}, {"date=", &inputs.date}};
        for (const auto &tag : tags) {
            if (tag.second->empty())
                continue;
            argv.push_back("-metadata");
            argv.push_back(tag.first + *tag.second);
        }
    }
    argv.push_back("-f");
    argv.push_back(muxContainerName(format));
    argv.push_back(toolFileArgument(output));
    return argv;
}

std::vector<std::string> encoderListArguments(const std::string &ffmpeg)
{
    return {ffmpeg, "-hide_banner", "-nostdin", "-encoders"};
}

bool encoderListNames(const std::string &line, const char *encoder)
{
    // " V....D libx264              libx264 H.264 ...": flags, then the name as a word.
    size_t flags = line.find_first_not_of(' ');
    if (flags == std::string::npos)
        return false;
    size_t gap = line.find(' ', flags);
    if (gap == std::string::npos)
        return false;
    size_t name = line.find_first_not_of(' ', gap);
    if (name == std::string::npos)
        return false;
    size_t end = line.find(' ', name);
    size_t length = (end == std::string::npos ? line.size() : end) - name;
    return line.compare(name, length, encoder) == 0;
}

std::vector<std::string> probeFirstPictureArguments(const std::string &ffprobe, const std::string &video)
{
    // The interval "%+#1" ends the reading after one packet, so a long recording is not read
    // through.
    return {ffprobe,
            "-v",
            "error",
            "-fflags",
            "+genpts",
            "-f",
            "mpegvideo",
            "-select_streams",
            "v:0",
            "-show_entries",
            "stream=index,codec_type,r_frame_rate:packet=pts_time",
            "-read_intervals",
            "%+#1",
            "-of",
            "default",
            toolFileArgument(video)};
}

std::vector<std::string> probeFrameCountArguments(const std::string &ffprobe, const std::string &video)
{
    return {ffprobe,
            "-v",
            "error",
            "-f",
            "mpegvideo",
            "-select_streams",
            "v:0",
            "-count_packets",
            "-show_entries",
            "stream=index,codec_type,r_frame_rate,nb_read_packets",
            "-of",
            "default",
            toolFileArgument(video)};
}

std::vector<std::string> probeResultArguments(const std::string &ffprobe, const std::string &output)
{
    return {ffprobe,
            "-v",
            "error",
            "-count_packets",
            "-show_entries",
            "stream=index,codec_type,start_time,r_frame_rate,sample_rate,nb_read_packets:format=duration",
            "-of",
            "default",
            toolFileArgument(output)};
}

std::vector<std::string> probeResultFirstVideoArguments(const std::string &ffprobe, const std::string &output)
{
    return {ffprobe,
            "-v",
            "error",
            "-select_streams",
            "v:0",
            "-show_entries",
            "packet=pts_time",
            "-read_intervals",
            "%+#1",
            "-of",
            "default",
            toolFileArgument(output)};
}

void muxDelays(int offsetMs, double firstPictureTime, double *videoDelay, double *audioDelay)
{
    // Undelayed, the first picture shows at firstPictureTime and the audio starts at 0.
    double shift = offsetMs / 1000.0 - firstPictureTime;
    *videoDelay = shift > 0 ? shift : 0;
    *audioDelay = shift < 0 ? -shift : 0;
}

int checkMuxResult(const ProbeReport &result, const ProbeReport &firstVideo, const MuxExpectation &expected,
                   std::string *why)
{
    const ProbedStream *video = result.first("video");
    const ProbedStream *audio = result.first("audio");
    if (video == nullptr) {
        *why = kMuxCauseNoVideo;
        return -1;
    }
    if (audio == nullptr) {
        *why = kMuxCauseNoAudio;
        return -1;
    }
    long long num = video->rateNum > 0 ? video->rateNum : expected.rateNum;
    long long den = video->rateNum > 0 ? video->rateDen : expected.rateDen;
    if (num <= 0 || den <= 0) {
        *why = kMuxCauseNoRate;
        return -1;
    }
    double frame = static_cast<double>(den) / static_cast<double>(num);
    // The first picture is the first packet in decoding order; a container that shows no
    // packet times is judged by the stream's start.
    bool havePicture = firstVideo.haveFirstPacket || video->haveStart;
    double picture = firstVideo.haveFirstPacket ? firstVideo.firstPacketPts : video->startTime;
    if (!havePicture || !audio->haveStart) {
        *why = kMuxCauseNoStartTimes;
        return -1;
    }
    double gap = picture - audio->startTime;
    // The priming is audio before the first sample that plays: the track starts that early.
    double startGap = expected.startGap;
    if (expected.aacPrimed && audio->sampleRate > 0)
        startGap += kAacPrimingSamples / audio->sampleRate;
    // A millisecond of slack for the rounding of the report and of the containers' clocks.
    if (std::fabs(gap - startGap) > frame + 0.001) {
        *why = formatted(kMuxCauseOffset, gap, startGap);
        return -1;
    }
    if (video->packets < 0) {
        *why = kMuxCauseNotCounted;
        return -1;
    }
    if (expected.framesWritten >= 0 && video->packets != expected.framesWritten) {
        *why = formatted(kMuxCauseFrames, video->packets, expected.framesWritten);
        return -1;
    }
    double videoSeconds = static_cast<double>(video->packets) * frame;
    if (std::fabs(videoSeconds - expected.videoSeconds) > 1.0) {
        *why = formatted(kMuxCauseDuration, videoSeconds, expected.videoSeconds);
        return -1;
    }
    if (result.haveDuration && result.duration + 1.0 < expected.videoSeconds) {
        *why = formatted(kMuxCauseShort, result.duration, expected.videoSeconds);
        return -1;
    }
    return 0;
}
