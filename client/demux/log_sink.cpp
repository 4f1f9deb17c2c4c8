/*
 * Formats printf-style messages into a bounded stack buffer and passes them to a sink, which must
 * copy any text it wants to keep.
 */
#include "log_sink.h"

#include <cstdarg>
#include <cstdio>

namespace {

__attribute__((format(printf, 2, 0))) int formatText(char (&text)[kMaxSinkText + 1], const char *format, va_list args)
{
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    // vsnprintf returns the untruncated length: for a 2000-character message it gives 2000, while
    // the buffer holds 1023.
    return n > kMaxSinkText ? kMaxSinkText : n;
}

} // namespace

int sendLog(LogSink *sink, const char *format, ...)
{
    char text[kMaxSinkText + 1];
    va_list args;
    va_start(args, format);
    int n = formatText(text, format, args);
    va_end(args);
    if (sink != nullptr)
        sink->logText(text);
    return n;
}

int sendStatus(LogSink *sink, const char *format, ...)
{
    char text[kMaxSinkText + 1];
    va_list args;
    va_start(args, format);
    int n = formatText(text, format, args);
    va_end(args);
    if (sink != nullptr)
        sink->statusText(text);
    return n;
}
