/*
 * Defines a global set of options, starting from the header's defaults.
 */
#include "demux_options.h"

DemuxOptions demuxOptions;
