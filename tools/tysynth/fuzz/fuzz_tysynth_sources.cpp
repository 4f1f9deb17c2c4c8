// Arbitrary bytes as the two elementary streams: the scanners and the packer must stay
// inside their buffers and finish, whatever the sources hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "synth.h"

namespace {

// Takes a bounded number of chunks, then asks the packer to stop.
class CountingSink : public tysynth::ChunkSink {
public:
    bool writeChunk(const uint8_t *chunk) override
    {
        sum_ += chunk[0] + chunk[tysynth::kChunkSize - 1];
        return ++chunks_ < 64;
    }

private:
    unsigned chunks_ = 0;
    unsigned sum_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Byte 0 picks the options, byte 1 where the video ends and the audio begins.
    const uint8_t flags = data[0];
    size_t split = 2 + (size - 2) * data[1] / 255;
    const uint8_t *video = data + 2;
    size_t videoLength = split - 2;
    const uint8_t *audio = data + split;
    size_t audioLength = size - split;

    tysynth::VideoEsInfo v;
    tysynth::scanVideoEs(video, videoLength, &v);
    tysynth::AudioEsInfo a;
    tysynth::scanAudioEs(audio, audioLength, &a);

    tysynth::Sources sources;
    std::string error;
    if (tysynth::prepareSources(video, videoLength, audio, audioLength, &sources, &error) != 0)
        return 0;
    tysynth::SynthOptions options;
    options.layout = flags & 1 ? tysynth::Layout::Standalone : tysynth::Layout::DTivo;
    options.splitAudio = flags & 2;
    options.otherRecords = flags & 4;
    options.wrapInMiddle = flags & 8;
    options.loops = 1 + ((flags >> 4) & 3);
    options.audioLeadTicks = (flags & 0x40) ? 90000 : -9000;
    if (flags & 0x80) {
        options.faults.push_back({tysynth::FaultKind::Duplicate, 1, 1, 0});
        options.faults.push_back({tysynth::FaultKind::Hole, 2, 1, 0});
        options.faults.push_back({tysynth::FaultKind::BadSize, 3, 1, 0});
        options.cutAudioAt.push_back(1);
    }
    CountingSink sink;
    tysynth::SynthReport report;
    tysynth::synthesize(options, sources, &sink, &report, &error);
    (void)tysynth::reportJson(report);
    return 0;
}
