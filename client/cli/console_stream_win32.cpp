/*
 * Answers them through the Windows C runtime's descriptor calls instead.
 */
#include "console_stream.h"

#include <fcntl.h>
#include <io.h>

bool isTerminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void makeStdoutBinary()
{
    _setmode(_fileno(stdout), _O_BINARY);
}
