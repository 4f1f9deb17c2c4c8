// What quillon-cli asks of the platform's console streams: POSIX in console_stream_posix.cpp,
// the Windows C runtime in console_stream_win32.cpp.
#pragma once

#include <cstdio>

// Whether the stream is a terminal.
bool isTerminal(std::FILE *stream);

// Standard output without a text mode that would turn the log texts' own CR LF into
// CR CR LF; nothing to do where there is none.
void makeStdoutBinary();
