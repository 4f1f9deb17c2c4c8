// The demultiplexer's one printer: every message of every stage goes through it, to the
// log pane at verbose level 0 and to the stream's .txt file whenever that is open. It
// owns the .txt file, which holds nothing but these messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demux_options.h"
#include "mpeg_headers.h"
#include "output_file.h"
#include "ty_chunk.h"

class LogSink;

// hh:mm:ss.mmm of a time in milliseconds, as the time lines print it.
constexpr size_t kTimeTextSize = 40;
void formatTimeText(char (&text)[kTimeTextSize], double ms);

#if defined(__GNUC__)
#define QUILLON_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUILLON_PRINTF(fmt, args)
#endif

// Where the first audio is placed from: the analysis, or a new timeline taken before any audio.
constexpr char kSettingFirstVideoPts[] = "***** Setting first Video PTS to: ";

class MessagePrinter {
public:
    // The options stay the caller's; they are read at each use, since the window may
    // change them while a stream is split.
    MessagePrinter(LogSink *sink, const DemuxOptions &options) : logSink(sink), options_(&options) {}
    MessagePrinter(const MessagePrinter &) = delete;
    MessagePrinter &operator=(const MessagePrinter &) = delete;

    int verboseLevel() const { return options_->verboseLevel.load(std::memory_order_relaxed); }
    bool makeTxtFiles() const { return options_->makeTxtFiles.load(std::memory_order_relaxed); }

    // Formats (no floating-point conversions) and routes: the sink at verbose level 0,
    // the .txt file whenever it is open. Cut to 1023 characters.
    void logPrint(const char *format, ...) QUILLON_PRINTF(2, 3);
    // Routes a finished text as print would, without formatting it again.
    void logPrintText(const char *text);
    // A line that reaches the log pane at every verbose level (and the .txt file).
    void logPrintForced(const char *format, ...) QUILLON_PRINTF(2, 3);
    // hh:mm:ss.mmm of a time in milliseconds, 0 <= ms < 2^31.
    void logTime(double ms);
    void logTimeLine(double ms);
    // The time line of a 90 kHz tick count.
    void logTicksLine(uint32_t ticks) { logTimeLine(ticks * kMsPerTick); }
    // The level-3 note every walk prints for a record of type 1..5.
    void noteOtherRecord(const TyRecordView &record);

    // Messages are not printed while muted (a quiet test of a chunk); forced lines still are.
    bool setMuted(bool muted)
    {
        bool was = muted_;
        muted_ = muted;
        return was;
    }

    // The .txt file, opened only with makeTxtFiles. 0 when it is open or not asked for.
    int openText(const char *path);
    OutputFile &textFile() { return textFile_; }
    const OutputFile &textFile() const { return textFile_; }

private:
    LogSink *logSink;
    const DemuxOptions *options_;
    OutputFile textFile_;
    bool muted_ = false;
};
