#include "ffmpeg_progress.h"

namespace {

bool keyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool isProgressLine(const std::string &text)
{
    // A lower-case key, '=', and a value without spaces after its padding ("speed= 154x"):
    // messages hold spaces between their words.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    for (size_t i = 0; i < equals; ++i)
        if (!keyCharacter(text[i]))
            return false;
    size_t value = text.find_first_not_of(' ', equals + 1);
    return value == std::string::npos || text.find(' ', value) == std::string::npos;
}

bool FfmpegProgress::line(const std::string &text)
{
    if (!isProgressLine(text)) {
        keepToolLine(lastLines_, text);
        return false;
    }
    size_t equals = text.find('=');
    std::string key = text.substr(0, equals);
    std::string value = text.substr(equals + 1, kMaxProgressValue);
    if (key == "out_time") {
        // "00:01:02.345678": whole milliseconds are enough for a status line.
        size_t dot = value.find('.');
        outTime_ = dot != std::string::npos && value.size() > dot + 4 ? value.substr(0, dot + 4) : value;
    } else if (key == "frame") {
        frame_ = value;
    } else if (key == "progress") {
        ended_ = value == "end";
        return true;
    }
    return false;
}
