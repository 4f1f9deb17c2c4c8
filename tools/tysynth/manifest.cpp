// The synthesizer's account of what it wrote, as JSON for scripts and tests.
#include <cinttypes>
#include <cstdio>

#include "synth.h"

namespace tysynth {

namespace {

// The switch has no default, so a value outside the listed kinds ends at "?" and the report still
// comes out as valid JSON. The strings go into the output without escaping, so a new one must hold
// no quotes or backslashes.
const char *faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Duplicate:
        return "dup";
    case FaultKind::Hole:
        return "hole";
    case FaultKind::OutOfSequence:
        return "oos";
    case FaultKind::BadCount:
        return "bad-count";
    case FaultKind::BadCountHigh:
        return "bad-count-high";
    case FaultKind::BadSize:
        return "bad-size";
    case FaultKind::ShortAudio:
        return "short-audio";
    case FaultKind::Stray:
        return "stray";
    case FaultKind::LongHole:
        return "long-hole";
    case FaultKind::AudioJump:
        return "audio-jump";
    case FaultKind::BackJump:
        return "back-jump";
    case FaultKind::StaleTail:
        return "stale-tail";
    }
    return "?";
}

// One "name": value member: a line of the object, or inline within a fault.
void member(std::string *out, const char *name, uint64_t value, bool inlineMember = false)
{
    // With a 20-digit value, the line form needs 28 characters besides the name, plus the
    // terminating zero, which leaves 67 for the name. snprintf cuts a longer one instead of
    // overrunning text, and the JSON would then be broken.
    char text[96];
    if (inlineMember)
        std::snprintf(text, sizeof text, ", \"%s\": %" PRIu64, name, value);
    else
        std::snprintf(text, sizeof text, "  \"%s\": %" PRIu64 ",\n", name, value);
    *out += text;
}

} // namespace

std::string reportJson(const SynthReport &r)
{
    std::string s = "{\n";
    switch (r.layout) {
    case Layout::DTivo:
        s += "  \"layout\": \"DTivo\",\n";
        break;
    case Layout::Standalone:
        s += "  \"layout\": \"Standalone\",\n";
        break;
    case Layout::Series2Standalone:
        s += "  \"layout\": \"Series2Standalone\",\n";
        break;
    case Layout::Series2Embedded:
        s += "  \"layout\": \"Series2Embedded\",\n";
        break;
    }
    s += r.codec == AudioCodec::Ac3 ? "  \"audio\": \"AC-3\",\n" : "  \"audio\": \"MPEG Layer II\",\n";
    member(&s, "naturalChunks", r.naturalChunks);
    member(&s, "partHeader", r.partHeader ? 1 : 0);
    member(&s, "chunksWritten", r.chunksWritten);
    member(&s, "bytesWritten", r.bytesWritten);
    member(&s, "loops", r.loops);
    member(&s, "startPts", r.startPts);
    member(&s, "pictures", r.pictures);
    member(&s, "videoBytes", r.videoBytes);
    member(&s, "firstPictureSourceOffset", r.firstPictureSourceOffset);
    member(&s, "firstSeqVideoOffset", r.firstSeqVideoOffset);
    // Both members are left out when no picture followed a sequence header, so readers must allow
    // for their absence. The second keeps the low 32 bits: 4294967396 gives 100.
    if (r.haveFirstVidPts) {
        member(&s, "firstVidPts", r.firstVidPts);
        member(&s, "firstVidPts32", r.firstVidPts & 0xFFFFFFFFu);
    }
    member(&s, "videoFrameTicksNum", r.videoTicksNum);
    member(&s, "videoFrameTicksDen", r.videoTicksDen);
    member(&s, "audioStartPts", r.audioStartPts);
    member(&s, "audioFrameTicksNum", r.audioTicksNum);
    member(&s, "audioFrameTicksDen", r.audioTicksDen);
    member(&s, "audioFrames", r.audioFrames);
    member(&s, "sourceAudioFrames", r.sourceAudioFrames);
    char wrap[48];
    // Printed signed, unlike the members above, because a negative value stands for no change of
    // the timestamps' top bit.
    std::snprintf(wrap, sizeof wrap, "  \"wrapChunk\": %" PRId64 ",\n", r.wrapChunk);
    s += wrap;
    s += "  \"faults\": [";
    for (size_t i = 0; i < r.faults.size(); ++i) {
        const FaultReport &f = r.faults[i];
        s += i ? ",\n    {" : "\n    {";
        s += "\"kind\": \"";
        s += faultName(f.fault.kind);
        s += "\"";
        member(&s, "at", f.fault.at, true);
        member(&s, "count", f.fault.count, true);
        // Rests on the declaration order of FaultKind: a kind placed before Stray gets no ms
        // member.
        if (f.fault.kind >= FaultKind::Stray)
            member(&s, "ms", f.fault.ms, true);
        if (f.fault.kind == FaultKind::OutOfSequence) {
            member(&s, "from", f.fault.from, true);
            member(&s, "audioPtsDistance", f.audioPtsDistance, true);
        }
        // A shortened frame is placed by its audio frame number in at, and the packer records no
        // chunk for it.
        if (f.fault.kind != FaultKind::ShortAudio)
            member(&s, "outputChunk", f.outputChunk, true);
        // The To ends are exclusive. When the dropped chunks carried no audio, audioFrameFrom
        // prints as 18446744073709551615 and audioFrameTo as 0.
        if (f.fault.kind == FaultKind::Hole) {
            member(&s, "videoFrom", f.videoFrom, true);
            member(&s, "videoTo", f.videoTo, true);
            member(&s, "audioFrameFrom", f.audioFrameFrom, true);
            member(&s, "audioFrameTo", f.audioFrameTo, true);
        }
        s += "}";
    }
    s += r.faults.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return s;
}

} // namespace tysynth
