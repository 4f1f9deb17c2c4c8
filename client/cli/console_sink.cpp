#include "console_sink.h"

#include <cstring>

#include "console_stream.h"
#include "tick_count.h"

ConsoleSink::ConsoleSink()
    : ConsoleSink(stdout, stderr, isTerminal(stdout), isTerminal(stderr), kStatusIntervalMs, tickCount)
{
    makeStdoutBinary();
}

ConsoleSink::ConsoleSink(std::FILE *log, std::FILE *status, bool logIsTerminal, bool statusIsTerminal,
                         uint32_t statusIntervalMs, Clock clock)
    : log_(log),
      status_(status),
      logTerminal_(logIsTerminal),
      terminal_(statusIsTerminal),
      interval_(clock != nullptr ? statusIntervalMs : 0),
      clock_(clock)
{
}

ConsoleSink::~ConsoleSink()
{
    finishStatus();
}

void ConsoleSink::writePending()
{
    if (pending_) {
        std::fprintf(status_, "%s\n", pendingText_.c_str());
        std::fflush(status_);
        pending_ = false;
    }
}

void ConsoleSink::finishStatus()
{
    // The last word of a run of progress (its "Done..." line) is never held back.
    writePending();
    if (statusOpen_) {
        std::fputc('\n', status_);
        std::fflush(status_);
        statusOpen_ = false;
        statusWidth_ = 0;
    }
}

void ConsoleSink::logText(const char *text)
{
    // On the same screen, log text would otherwise continue the progress line.
    if (logTerminal_)
        finishStatus();
    // A run of progress lines ends here: its newest goes out, and the next run starts at once.
    writePending();
    statusWritten_ = false;
    std::fputs(text, log_);
    if (std::strchr(text, '\n') != nullptr)
        std::fflush(log_);
}

void ConsoleSink::statusText(const char *text)
{
    int width = static_cast<int>(std::strlen(text));
    if (!terminal_) {
        // A log reader wants progress, not a line per received kilobyte.
        if (interval_ != 0) {
            uint32_t now = clock_();
            if (statusWritten_ && now - lastStatusTick_ < interval_) {
                pending_ = true;
                pendingText_ = text;
                return;
            }
            statusWritten_ = true;
            lastStatusTick_ = now;
        }
        pending_ = false;
        std::fprintf(status_, "%s\n", text);
        std::fflush(status_);
        return;
    }
    // Keep the log and the progress line in order on the one screen.
    std::fflush(log_);
    // Blank out what is left of a longer previous line.
    int pad = statusWidth_ > width ? statusWidth_ - width : 0;
    std::fprintf(status_, "\r%s%*s", text, pad, "");
    std::fflush(status_);
    statusOpen_ = true;
    statusWidth_ = width;
}
