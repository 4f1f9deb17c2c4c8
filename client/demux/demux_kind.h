// The kinds of stream the demultiplexer reads, and everything in which they differ: one
// entry per recorder layout and audio kind, like a table of demuxers. The start-up
// analysis chooses the entry once; every reader that differs by kind is called through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream_layout.h"
#include "ty_chunk.h"

enum TivoKind { DTivo = 0, Standalone = 1 };
enum AudioType { MpegLayerII = 0, DolbyDigital = 1 };

struct DemuxKind {
    AudioType audioType;
    // Where video PES headers lie and how the MPEG audio PES header is filed (which also
    // tells the recorder kind: only Standalone recorders file it apart).
    const LayoutRules *layout;
    // Bytes from this kind's audio PES start code to its frame sync.
    int syncDistance;
    // A PES start followed, syncDistance bytes later, by a frame sync. Offsets are
    // meaningful only when it returns true.
    bool (*findAudioFrame)(const unsigned char *data, size_t length, size_t *pesOffset, size_t *syncOffset);
    // Timestamp of the audio PES header at data, and the bytes it reads.
    uint32_t (*audioPts)(const unsigned char *data, int verboseLevel);
    size_t audioPtsReach;
    // Length of the frame whose sync word is at data, and the bytes it reads.
    unsigned (*frameLength)(const unsigned char *data, int verboseLevel);
    size_t frameHeaderReach;
    // Where the frame whose sync is at syncOffset ends in its packet of length bytes.
    size_t (*frameEnd)(const unsigned char *packet, size_t length, size_t syncOffset);
    // How the analysis reads one audio record: the packet size it stands for (its largest
    // frame length raised into *frameLength), and the PTS it carries, if any.
    uint32_t (*surveyAudioSize)(const DemuxKind &kind, const TyRecordView &record, int verboseLevel,
                                uint32_t *frameLength);
    bool (*surveyAudioPts)(const DemuxKind &kind, const TyRecordView &record, int verboseLevel, uint32_t *pts);
    // A chunk whose start PTS is off but whose end PTS lies whole steps on is taken (the
    // Dolby Digital recorders' error), and one that is off with a single audio PTS is not judged.
    bool judgesByEndPts;
    // Duration in ticks of the frame whose sync word is at data (frameHeaderReach bytes read).
    double (*frameTicks)(const unsigned char *data);
    // Frames put in to keep step are silent ones made from the stream's own header; else
    // copies of the last whole frame.
    bool makesSilentFrames;
    // audioPts and frameLength without printing, for the bookkeeping done on every frame.
    uint32_t (*quietAudioPts)(const unsigned char *data);
    unsigned (*frameBytes)(const unsigned char *data);
};

// The entry for a layout and audio kind; nullptr for Dolby Digital from a Standalone,
// which is not read.
const DemuxKind *demuxKind(StreamLayout layout, AudioType audio);
