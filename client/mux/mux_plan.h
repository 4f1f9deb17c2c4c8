// What the muxing step asks of ffmpeg and ffprobe, and how it judges the answer: the
// argument vectors, the delays that put the streams in step, and the check of the result.
#pragma once

#include <string>
#include <vector>

#include "encode_settings.h"
#include "ffprobe_output.h"
#include "mux_format.h"

// A file name as the tools must take it: never as an option (a name may start with '-'),
// never as a protocol or a device (a name may hold ':'), whatever it holds.
std::string toolFileArgument(const std::string &path);

struct MuxInputs {
    std::string video; // the .m2v
    std::string audio; // the .m2a
    bool dolbyDigital = false;
    double videoDelay = 0; // seconds each input is held back
    double audioDelay = 0;
    // Tags of the muxed file, where the container keeps them (mkv, mp4); empty: none.
    std::string title;
    std::string description;
    std::string date;
    // kEncodeNone: the streams are copied as they are.
    EncodeSettings encode;
};

// ffmpeg: both streams copied as they are into the container, or the video deinterlaced
// where its frames say interlaced and encoded one frame out per frame in, MPEG audio made
// AAC and AC-3 copied; progress on standard output.
std::vector<std::string> muxArguments(const std::string &ffmpeg, const MuxInputs &inputs, MuxFormat format,
                                      const std::string &output);
// ffmpeg's list of its encoders, to learn whether it has the one an encode needs.
std::vector<std::string> encoderListArguments(const std::string &ffmpeg);
// Whether one line of that list names the encoder (" V....D libx264  ...").
bool encoderListNames(const std::string &line, const char *encoder);
// ffprobe of a raw .m2v: its frame rate and the time of its first packet as ffmpeg will
// time it (the first picture comes a reordering delay after the first decode).
std::vector<std::string> probeFirstPictureArguments(const std::string &ffprobe, const std::string &video);
// ffprobe of a raw .m2v: its pictures, counted.
std::vector<std::string> probeFrameCountArguments(const std::string &ffprobe, const std::string &video);
// ffprobe of the muxed file: its streams with start times and counted packets, its length.
std::vector<std::string> probeResultArguments(const std::string &ffprobe, const std::string &output);
// ffprobe of the muxed file: the time of the first video packet.
std::vector<std::string> probeResultFirstVideoArguments(const std::string &ffprobe, const std::string &output);

// The delays that put the first picture offsetMs after the first audio (offsetMs as the A/V
// report prints it: positive when the audio plays early), given the time ffmpeg gives the
// first picture of the undelayed video. Only the input that must start later is delayed.
void muxDelays(int offsetMs, double firstPictureTime, double *videoDelay, double *audioDelay);

// What the check needs besides the result's report.
struct MuxExpectation {
    double startGap = 0;     // seconds from the first audio to the first picture
    double videoSeconds = 0; // the .m2v's pictures at its frame rate
    long long rateNum = 0, rateDen = 0;
    // An encode: the result's pictures must be the frames ffmpeg said it wrote (-1: not
    // checked), and AAC made from MPEG audio starts early by the encoder's priming.
    long long framesWritten = -1;
    bool aacPrimed = false;
};

// Both streams present, the first picture startGap after the audio within one frame (and the
// priming), the video as long as the .m2v's within a second and the file no shorter, and for
// an encode every frame written there. 0, or -1 with the
// cause written to why.
int checkMuxResult(const ProbeReport &result, const ProbeReport &firstVideo, const MuxExpectation &expected,
                   std::string *why);
