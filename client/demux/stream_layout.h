// The stream layouts of the recorder generations, and the few facts in which they
// differ: where a video PES header lies, and how the MPEG audio PES header is filed.
// Each entry of the kind table (demux_kind.h) carries one set of rules; every reader that
// cares asks the rules rather than the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ty_chunk.h"

enum StreamLayout {
    DTivoLayout = 0,             // video PES header records (subtype 6); MPEG-1 audio header with the frame
    StandaloneLayout = 1,        // video PES header records; 16-byte audio PES header record apart
    Series2StandaloneLayout = 2, // PES headers lead video records; 16-byte audio PES header record apart
    Series2EmbeddedLayout = 3,   // PES headers lead video records; 16-byte audio PES header with the frame
};

// The PES header found in one video record.
struct VideoPesSpot {
    size_t offset;    // in the body
    size_t length;    // bytes of the header; the record's other bytes are video data
    bool wholeRecord; // the record is a header record and never video data
};

struct LayoutRules {
    StreamLayout layout;
    // For the "Detected Stream Layout" line; nullptr where the Tivo type line says it all.
    const char *name;
    // The MPEG audio PES header is a 16-byte record of its own before the frame record.
    bool audioPesApart;
    // Bytes from an MPEG audio PES start code to the Layer II sync.
    int mpegAudioPesLength;
    // The video PES header of a record, if it has one: its place in the body.
    bool (*findVideoPes)(const TyRecordView &record, VideoPesSpot *spot);
};

const LayoutRules &layoutRules(StreamLayout layout);
