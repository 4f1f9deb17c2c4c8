// Every message goes to the log pane at verbose level 0 and to the .txt file whenever
// that is open.
#include "message_printer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log_sink.h"

namespace {

QUILLON_PRINTF(2, 0) void formatMessage(char (&text)[kMaxSinkText + 1], const char *format, va_list args)
{
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
}

} // namespace

int MessagePrinter::openText(const char *path)
{
    // Binary like the others: the messages carry their own CR LF, and a text-mode file on
    // Windows would turn each into CR CR LF.
    if (!makeTxtFiles())
        return 0;
    return textFile_.open(path, false);
}

void MessagePrinter::logPrintText(const char *text)
{
    if (muted_)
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
    if (makeTxtFiles() && textFile_.isOpen())
        textFile_.write(text, length);
}

void MessagePrinter::logPrint(const char *format, ...)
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
void MessagePrinter::logPrintForced(const char *format, ...)
{
    char text[kMaxSinkText + 1];
    va_list args;
    va_start(args, format);
    formatMessage(text, format, args);
    va_end(args);
    if (logSink != nullptr)
        logSink->logText(text);
    if (makeTxtFiles() && textFile_.isOpen())
        textFile_.write(text, std::strlen(text));
}

void MessagePrinter::logTime(double ms)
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

void MessagePrinter::logTimeLine(double ms)
{
    logTime(ms);
    logPrint("\r\n");
}

void MessagePrinter::noteOtherRecord(const TyRecordView &record)
{
    if (!isOtherRecordType(record.type) || verboseLevel() != 3)
        return;
    if (record.headerOnly)
        logPrint("We got a %d and it is header only!\n", static_cast<int>(record.type));
    else
        logPrint("We got a %d and it has body as well!\n", static_cast<int>(record.type));
}
