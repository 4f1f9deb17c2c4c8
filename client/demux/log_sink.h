// Where the demultiplexer and the network layer send their finished texts: the main
// window in the GUI, the console in quillon-cli, a recorder in tests.
#pragma once

class LogSink {
public:
    virtual ~LogSink() = default;
    // A finished text for the log pane (the window's message 1024). The text carries its
    // own line ends and is shown as it stands; it may live on the caller's stack.
    virtual void logText(const char *text) = 0;
    // A finished text for the status line (the window's message 1025).
    virtual void statusText(const char *text) = 0;
};

// Longest text a single sendLog or sendStatus carries; longer ones are cut.
constexpr int kMaxSinkText = 1023;

// printf-style: format at most kMaxSinkText characters and hand them to the sink.
// A null sink swallows the text. Return the number of characters sent.
int sendLog(LogSink *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
int sendStatus(LogSink *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
