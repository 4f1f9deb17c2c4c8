// The demultiplexer's one printer: every message goes to the log pane at verbose level
// 0 and to the stream's .txt file whenever that is open.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "demux_context.h"
#include "log_sink.h"

namespace {

QUILLON_PRINTF(2, 0) void formatMessage(char (&text)[kMaxSinkText + 1], const char *format, va_list args)
{
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
}

} // namespace

void DemuxContext::logPrintText(const char *text)
{
    if (printerMuted)
        return;
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kMaxSinkText)) {
        // Cut without copying the caller's text more than once.
        char cut[kMaxSinkText + 1];
        std::memcpy(cut, text, kMaxSinkText);
        cut[kMaxSinkText] = '\0';
        logPrintText(cut);
        return;
    }
    if (verboseLevel() == 0 && logSink != nullptr)
        logSink->logText(text);
    if (makeTxtFiles() && textFile.isOpen())
        textFile.write(text, length);
}

void DemuxContext::logPrint(const char *format, ...)
{
    char text[kMaxSinkText + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    logPrintText(text);
}

// A forced line behaves as if printed at verbose level 0, but routes itself rather than
// lowering the caller's level for a moment: the window thread may be changing it.
void DemuxContext::logPrintForced(const char *format, ...)
{
    char text[kMaxSinkText + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    if (logSink != nullptr)
        logSink->logText(text);
    if (makeTxtFiles() && textFile.isOpen())
        textFile.write(text, std::strlen(text));
}

void DemuxContext::logTime(double ms)
{
    char text[kTimeTextSize];
    formatTimeText(text, ms);
    logPrintText(text);
}

void formatTimeText(char (&text)[kTimeTextSize], double ms)
{
    // Callers pass tick counts / 90, well inside this range; keep the conversion defined.
    if (!(ms >= 0))
        ms = 0;
    if (ms > 2147483647.0)
        ms = 2147483647.0;
    long t = static_cast<long>(ms);
    std::snprintf(text, sizeof text, "%2.2ld:%2.2ld:%2.2ld.%-3.3ld", t / 3600000, (t % 3600000) / 60000,
                  (t % 60000) / 1000, t % 1000);
}

void DemuxContext::logTimeLine(double ms)
{
    logTime(ms);
    logPrint("\r\n");
}

void DemuxContext::noteOtherRecord(const TyRecordView &record)
{
    if (!isOtherRecordType(record.type) || verboseLevel() != 3)
        return;
    if (record.headerOnly)
        logPrint("We got a %d and it is header only!\n", static_cast<int>(record.type));
    else
        logPrint("We got a %d and it has body as well!\n", static_cast<int>(record.type));
}
