// The start-up analysis over the first ten good chunks (or the held ones, when there are
// more or fewer): recorder kind, audio kind, the reference audio sizes and step, and the
// first video PTS.
#include "demux_context.h"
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

bool DemuxContext::isStandaloneChunk(const unsigned char *chunk) const
{
    RecordWalk walk(chunk);
    TyRecordView record;
    for (int i = 0; i < kCheckedRecords && walk.next(record); ++i) {
        if (record.type == kAudioRecord && record.size == kPesRecordSize && record.subtype == kAudioPesSubtype)
            return true;
    }
    return false;
}

void DemuxContext::countAudioHeaders(const unsigned char *chunk, const DemuxKind &layer2Kind, int *layer2Count,
                                     int *ac3Count)
{
    *layer2Count = 0;
    *ac3Count = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        noteOtherRecord(record);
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

uint32_t DemuxContext::measureAudioSizes(const unsigned char *chunk)
{
    uint32_t largest = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        noteOtherRecord(record);
        if (record.type != kAudioRecord)
            continue;
        uint32_t candidate = kind_->surveyAudioSize(*kind_, record, verboseLevel(), &standardFrameLength);
        if (candidate > largest)
            largest = candidate;
    }
    return largest;
}

uint32_t DemuxContext::measureAudioDiff(const unsigned char *chunk)
{
    uint32_t best = 11520; // 128 ms
    int hits = 0;
    uint32_t prev = 0;
    uint32_t cur = 0;
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        noteOtherRecord(record);
        if (record.type != kAudioRecord)
            continue;
        // A record without a PTS of its own counts with the last one read.
        kind_->surveyAudioPts(*kind_, record, verboseLevel(), &cur);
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

uint32_t DemuxContext::findFirstVideoPts(const unsigned char *chunk)
{
    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        noteOtherRecord(record);
        if (record.type != kVideoRecord)
            continue;
        VideoPesSpot pes;
        bool hasPes = kind_->layout->findVideoPes(record, &pes);
        if (!analysisSeqFound) {
            if (record.subtype != kSeqStartSubtype)
                continue;
            analysisSeqFound = true;
            if (verboseLevel() >= 1)
                logPrint("We found the SEQ header start!\r\n");
            // A header record comes after the sequence header; a leading one is its own.
            if (!hasPes || pes.wholeRecord)
                continue;
        }
        if (hasPes) {
            if (pes.offset + kPesHeaderBytes > record.available)
                return 0; // cut off at the chunk end
            return parsePesHeader(record.body + pes.offset, verboseLevel());
        }
    }
    return 0;
}

StreamLayout DemuxContext::recognizeLayout(TivoKind tivoKind)
{
    // Series 2 files no video PES header records: its PES headers lead the video records.
    // holdForAnalysis has counted both kinds in the held chunks.
    StreamLayout layout = tivoKind == Standalone ? StandaloneLayout : DTivoLayout;
    if (analysisHeaderRecords == 0 && analysisLeadingHeaders > 0)
        layout = tivoKind == Standalone ? Series2StandaloneLayout : Series2EmbeddedLayout;
    const LayoutRules &rules = layoutRules(layout);
    if (rules.name != nullptr)
        logPrint("Detected Stream Layout: %s\r\n", rules.name);
    if (analysisOlderHead)
        logPrint("Detected Chunk Head: older, one-byte record count\r\n");
    return layout;
}

bool DemuxContext::runAnalysis()
{
    TivoKind tivoKind = DTivo;
    for (int i = 0; i < analysisCount; ++i) {
        if (isStandaloneChunk(analysisBuffers[i].get())) {
            tivoKind = Standalone;
            break;
        }
    }
    logPrint("Detected Tivo Type: %s\r\n", tivoKind == Standalone ? "Standalone" : "DTivo");
    StreamLayout layout = recognizeLayout(tivoKind);

    // Every layout has its Layer II kind, whose reader finds the frames as this layout files them.
    const DemuxKind &layer2Kind = *demuxKind(layout, MpegLayerII);
    AudioType audioType = MpegLayerII;
    for (int i = 0; i < analysisCount; ++i) {
        int layer2 = 0, ac3 = 0;
        countAudioHeaders(analysisBuffers[i].get(), layer2Kind, &layer2, &ac3);
        if (layer2 != 0 && ac3 != 0) {
            logPrint("Woah... We saw both LayerII headers and DD5.1 headers. Should never happen...\r\n"
                     "Ignoring this chunk...\r\n");
            audioType = MpegLayerII;
        } else {
            audioType = layer2 < ac3 ? DolbyDigital : MpegLayerII;
        }
    }
    logPrint("Detected Audio Stream Type: %s\r\n", audioType == DolbyDigital ? "Dolby Digital 5.1" : "MPEG Layer II");

    // From here on every reader is the chosen kind's.
    if (!chooseKind(layout, audioType)) {
        logPrint("Aborting... The is no chance of a DD5.1 in standalone mode...\r\n");
        return false;
    }

    for (int i = 0; i < analysisCount; ++i) {
        const unsigned char *chunk = analysisBuffers[i].get();
        uint32_t a = measureAudioSizes(chunk);
        uint32_t v = findFirstVideoPts(chunk);
        uint32_t d = measureAudioDiff(chunk);
        if (a > standardAudioSize)
            standardAudioSize = a;
        if (d != 0 && d < standardAudioDiff)
            standardAudioDiff = d;
        if (firstVidPTS == kNoPts && v != 0) {
            if (verboseLevel() >= 1) {
                logPrint("***** Setting first Video PTS to: ");
                logTicksLine(v);
            }
            firstVidPTS = v;
        }
    }

    logPrint("Final standardAudioSize = %d\r\n", static_cast<int>(standardAudioSize));
    logPrint("Final standardFrameLength = %d\r\n", static_cast<int>(standardFrameLength));
    logPrint("Final standardAudioDiff = %d or ", static_cast<int>(standardAudioDiff));
    logTicksLine(standardAudioDiff);
    logPrint("First Video PTS: ");
    logTicksLine(firstVidPTS);

    if (verboseLevel() != 0)
        logPrintForced("\r\n\r\nWarning!!! Only final results A/V sync results will be shown...\r\n"
                       "Verbose is just too... verbose. :)\r\n");
    return true;
}
