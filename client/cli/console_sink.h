// The LogSink of quillon-cli: log texts to standard output as they stand, flushed at every
// line end; status texts to standard error, redrawn in place on a terminal, one line each
// otherwise. Off a terminal, a run of status lines with no log text between them is
// written at most once per kStatusIntervalMs: the first at once, the newest of those held
// back when the run ends (a log text, finishStatus).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "log_sink.h"

// Least time between two status lines written to a pipe or a file.
constexpr uint32_t kStatusIntervalMs = 100;

class ConsoleSink : public LogSink {
public:
    using Clock = uint32_t (*)();

    ConsoleSink();
    // For tests: explicit streams, whether each is a terminal, and the spacing of status
    // lines that do not go to a terminal (0: every one is written) by the given clock.
    ConsoleSink(std::FILE *log, std::FILE *status, bool logIsTerminal, bool statusIsTerminal,
                uint32_t statusIntervalMs = 0, Clock clock = nullptr);
    ~ConsoleSink() override;

    void logText(const char *text) override;
    void statusText(const char *text) override;
    // Ends a progress line drawn in place, so that what follows starts on a new line.
    void finishStatus();

private:
    void writePending();

    std::FILE *log_;
    std::FILE *status_;
    bool logTerminal_;
    bool terminal_;
    bool statusOpen_ = false;
    int statusWidth_ = 0;
    uint32_t interval_;
    Clock clock_;
    bool statusWritten_ = false; // a line went out, at lastStatusTick_
    uint32_t lastStatusTick_ = 0;
    bool pending_ = false; // a newer line waits for its turn
    std::string pendingText_;
};
