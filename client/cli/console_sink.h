// The LogSink of quillon-cli: log texts to standard output as they stand; status texts
// to standard error, redrawn in place on a terminal, one line each otherwise.
#pragma once

#include <cstdio>

#include "log_sink.h"

class ConsoleSink : public LogSink {
public:
    ConsoleSink();
    // For tests: explicit streams, and whether each is a terminal.
    ConsoleSink(std::FILE *log, std::FILE *status, bool logIsTerminal, bool statusIsTerminal);
    ~ConsoleSink() override;

    void logText(const char *text) override;
    void statusText(const char *text) override;
    // Ends a progress line drawn in place, so that what follows starts on a new line.
    void finishStatus();

private:
    std::FILE *log_;
    std::FILE *status_;
    bool logTerminal_;
    bool terminal_;
    bool statusOpen_ = false;
    int statusWidth_ = 0;
};
