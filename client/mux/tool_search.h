// Where ffmpeg and ffprobe are looked for: the environment variable that names the tool
// (QUILLON_FFMPEG, QUILLON_FFPROBE), else beside this program, else on the PATH.
#pragma once

#include <string>

// "ffmpeg" or "ffprobe" with its variable. The path found, or "" when there is none; a
// variable that is set but names nothing runnable means "not found": it was the user's choice.
std::string findTool(const char *name, const char *variable);

// The same search with the three places given, for the tests.
std::string findToolIn(const char *name, const char *variableValue, const std::string &programFolder,
                       const char *pathList);

constexpr char kFfmpegName[] = "ffmpeg";
constexpr char kFfmpegVariable[] = "QUILLON_FFMPEG";
constexpr char kFfprobeName[] = "ffprobe";
constexpr char kFfprobeVariable[] = "QUILLON_FFPROBE";
