// --mux mpg|mkv|ts for split, get and parts: one option taken out of the arguments before
// the command reads its own, so that it may stand anywhere among them.
#pragma once

#include "mux_format.h"

// Removes "--mux FORMAT" or "--mux=FORMAT" from argv (argv[0] is the command's name) and
// sets *format; leaves it kMuxNone without the option. -1 when fine, else the exit status
// of a usage error, which it has reported.
int takeMuxOption(int &argc, char **argv, MuxFormat *format);

// The synopsis the usage texts show for it.
#define QUILLON_MUX_SYNOPSIS "[--mux mpg|mkv|ts]"
