// The start-up analysis over the first ten good chunks (or the held ones, when there are
// more or fewer): recorder kind, audio kind, the reference audio sizes and step, and the
// first video PTS.
#include "startup_analysis.h"

#include <cstring>
#include <new>

#include "mpeg_headers.h"

namespace {

// PTS values compared as whole milliseconds.
uint32_t roundToMs(uint32_t ticks)
{
    return ticks - ticks % 90;
}

bool isStartCode(const unsigned char *p, unsigned char id)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id;
}

} // namespace

StartupAnalysis::StartupAnalysis(MessagePrinter &printer) : printer_(printer)
{
    // The ten every stream needs; further ones only when a stream asks for them.
    for (int i = 0; i < kAnalysisChunks; ++i)
        analysisBuffers[i].reset(new (std::nothrow) unsigned char[kTyChunkSize]);
}

void StartupAnalysis::releaseAnalysisBuffers()
{
    for (auto &buffer : analysisBuffers)
        buffer.reset();
}

int StartupAnalysis::buffersHeld() const
{
    int held = 0;
    for (const auto &buffer : analysisBuffers)
        held += buffer ? 1 : 0;
    return held;
}

bool StartupAnalysis::holdForAnalysis(const unsigned char *data)
{
    if (analysisCount_ >= kMaxAnalysisChunks)
        return false;
    std::unique_ptr<unsigned char[]> &buffer = analysisBuffers[analysisCount_];
    if (!buffer)
        buffer.reset(new (std::nothrow) unsigned char[kTyChunkSize]);
    if (!buffer)
        return false;
    std::memcpy(buffer.get(), data, kTyChunkSize);
    ++analysisCount_;
    // The layout is not known yet: video PES headers of either generation are counted.
    const LayoutRules &series1 = layoutRules(DTivoLayout);
    const LayoutRules &series2 = layoutRules(Series2EmbeddedLayout);
    analysisOlderHead = analysisOlderHead || hasOlderChunkHead(buffer.get());
    RecordWalk walk(buffer.get());
    TyRecordView record;
    while (walk.next(record)) {
        VideoPesSpot pes;
        if (record.type == kVideoRecord) {
            if (series1.findVideoPes(record, &pes))
                ++analysisHeaderRecords;
            else if (series2.findVideoPes(record, &pes))
                ++analysisLeadingHeaders;
        } else if (record.type == kAudioRecord && record.available > 0) {
            analysisSawAudio = true;
        }
    }
    return true;
}

// Ten chunks are always enough; without a video PES header record or without audio among
// them the first video PTS or the recorder kind would be missing, so the analysis waits
// for more, as far as the hold and the length limit allow.
bool StartupAnalysis::analysisNeedsMore(int chunkCount, int lengthLimit) const
{
    if (analysisCount_ < kAnalysisChunks)
        return true;
    bool sawVideoPes = analysisHeaderRecords + analysisLeadingHeaders > 0;
    if ((sawVideoPes && analysisSawAudio) || analysisCount_ >= kMaxAnalysisChunks)
        return false;
    return lengthLimit == 0 || chunkCount + analysisCount_ <= lengthLimit;
}


bool StartupAnalysis::isStandaloneChunk(const unsigned char *chunk) const
{
    RecordWalk walk(chunk);
    TyRecordView record;
    for (int i = 0; i < kCheckedRecords && walk.next(record); ++i) {
        if (record.type == kAudioRecord && record.size == kPesRecordSize && record.subtype == kAudioPesSubtype)
            return true;
    }
    return false;
}

void StartupAnalysis::countAudioHeaders(const unsigned char *chunk, const DemuxKind &layer2Kind, int *layer2Count,
                                        int *ac3Count)
{
    *layer2Count = 0;
    *ac3Count = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        printer_.noteOtherRecord(record);
        if (record.type != kAudioRecord)
            continue;
        const unsigned char *b = record.body;
        size_t s = record.available;
        size_t pes, sync;
        if (layer2Kind.findAudioFrame(b, s, &pes, &sync))
            ++*layer2Count;
        // Unlike the AC-3 reader, this takes a sync that ends the record (the reader wants a byte more).
        for (size_t p = 0; p + 15 < s; ++p) {
            if (isStartCode(b + p, 0xBD) && b[p + 14] == 0x0B && b[p + 15] == 0x77) {
                ++*ac3Count;
                break;
            }
        }
    }
}

uint32_t StartupAnalysis::measureAudioSizes(const unsigned char *chunk, const DemuxKind &kind,
                                            uint32_t *standardFrameLength)
{
    uint32_t largest = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        printer_.noteOtherRecord(record);
        if (record.type != kAudioRecord)
            continue;
        uint32_t candidate = kind.surveyAudioSize(kind, record, printer_.verboseLevel(), standardFrameLength);
        if (candidate > largest)
            largest = candidate;
    }
    return largest;
}

uint32_t StartupAnalysis::measureAudioDiff(const unsigned char *chunk, const DemuxKind &kind)
{
    uint32_t best = 11520; // 128 ms
    int hits = 0;
    uint32_t prev = 0;
    uint32_t cur = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        printer_.noteOtherRecord(record);
        if (record.type != kAudioRecord)
            continue;
        // A record without a PTS of its own counts with the last one read.
        kind.surveyAudioPts(kind, record, printer_.verboseLevel(), &cur);
        if (prev == 0) {
            prev = cur;
            continue;
        }
        uint32_t step = roundToMs(cur) - roundToMs(prev);
        if (step != 0) {
            if (step < best) {
                best = step;
                hits = 1;
            } else if (step == best) {
                ++hits;
            }
        }
        prev = cur;
    }
    return hits >= 3 ? best : 0;
}

uint32_t StartupAnalysis::findFirstVideoPts(const unsigned char *chunk, const DemuxKind &kind)
{
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        printer_.noteOtherRecord(record);
        if (record.type != kVideoRecord)
            continue;
        VideoPesSpot pes;
        bool hasPes = kind.layout->findVideoPes(record, &pes);
        if (!analysisSeqFound) {
            if (record.subtype != kSeqStartSubtype)
                continue;
            analysisSeqFound = true;
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("We found the SEQ header start!\r\n");
            // A header record comes after the sequence header; a leading one is its own.
            if (!hasPes || pes.wholeRecord)
                continue;
        }
        if (hasPes) {
            if (pes.offset + kPesHeaderBytes > record.available)
                return 0; // cut off at the chunk end
            return parsePesHeader(record.body + pes.offset, printer_.verboseLevel());
        }
    }
    return 0;
}

StreamLayout StartupAnalysis::recognizeLayout(TivoKind tivoKind)
{
    // Series 2 files no video PES header records: its PES headers lead the video records.
    // holdForAnalysis has counted both kinds in the held chunks.
    StreamLayout layout = tivoKind == Standalone ? StandaloneLayout : DTivoLayout;
    if (analysisHeaderRecords == 0 && analysisLeadingHeaders > 0)
        layout = tivoKind == Standalone ? Series2StandaloneLayout : Series2EmbeddedLayout;
    const LayoutRules &rules = layoutRules(layout);
    if (rules.name != nullptr)
        printer_.logPrint("Detected Stream Layout: %s\r\n", rules.name);
    if (analysisOlderHead)
        printer_.logPrint("Detected Chunk Head: older, one-byte record count\r\n");
    return layout;
}

bool StartupAnalysis::runAnalysis(StreamVerdict *verdict)
{
    TivoKind tivoKind = DTivo;
    for (int i = 0; i < analysisCount_; ++i) {
        if (isStandaloneChunk(analysisBuffers[i].get())) {
            tivoKind = Standalone;
            break;
        }
    }
    printer_.logPrint("Detected Tivo Type: %s\r\n", tivoKind == Standalone ? "Standalone" : "DTivo");
    StreamLayout layout = recognizeLayout(tivoKind);

    // Every layout has its Layer II kind, whose reader finds the frames as this layout files them.
    const DemuxKind &layer2Kind = *demuxKind(layout, MpegLayerII);
    AudioType audioType = MpegLayerII;
    for (int i = 0; i < analysisCount_; ++i) {
        int layer2 = 0, ac3 = 0;
        countAudioHeaders(analysisBuffers[i].get(), layer2Kind, &layer2, &ac3);
        if (layer2 != 0 && ac3 != 0) {
            printer_.logPrint("Woah... We saw both LayerII headers and DD5.1 headers. Should never happen...\r\n"
                              "Ignoring this chunk...\r\n");
            audioType = MpegLayerII;
        } else {
            audioType = layer2 < ac3 ? DolbyDigital : MpegLayerII;
        }
    }
    printer_.logPrint("Detected Audio Stream Type: %s\r\n",
                      audioType == DolbyDigital ? "Dolby Digital 5.1" : "MPEG Layer II");

    // From here on every reader is the chosen kind's.
    const DemuxKind *kind = demuxKind(layout, audioType);
    if (kind == nullptr) {
        printer_.logPrint("Aborting... The is no chance of a DD5.1 in standalone mode...\r\n");
        return false;
    }
    verdict->kind = kind;

    for (int i = 0; i < analysisCount_; ++i) {
        const unsigned char *chunk = analysisBuffers[i].get();
        uint32_t a = measureAudioSizes(chunk, *kind, &verdict->standardFrameLength);
        uint32_t v = findFirstVideoPts(chunk, *kind);
        uint32_t d = measureAudioDiff(chunk, *kind);
        if (a > verdict->standardAudioSize)
            verdict->standardAudioSize = a;
        if (d != 0 && d < verdict->standardAudioDiff)
            verdict->standardAudioDiff = d;
        if (verdict->firstVidPTS == kNoPts && v != 0) {
            if (printer_.verboseLevel() >= 1) {
                printer_.logPrint(kSettingFirstVideoPts);
                printer_.logTicksLine(v);
            }
            verdict->firstVidPTS = v;
        }
    }

    printer_.logPrint("Final standardAudioSize = %d\r\n", static_cast<int>(verdict->standardAudioSize));
    printer_.logPrint("Final standardFrameLength = %d\r\n", static_cast<int>(verdict->standardFrameLength));
    printer_.logPrint("Final standardAudioDiff = %d or ", static_cast<int>(verdict->standardAudioDiff));
    printer_.logTicksLine(verdict->standardAudioDiff);
    printer_.logPrint("First Video PTS: ");
    printer_.logTicksLine(verdict->firstVidPTS);

    if (printer_.verboseLevel() != 0)
        printer_.logPrintForced("\r\n\r\nWarning!!! Only final results A/V sync results will be shown...\r\n"
                                "Verbose is just too... verbose. :)\r\n");
    return true;
}
