// The candidate run: how a stream whose timestamps jump for good (a signal loss of many
// seconds, a stray chunk that set the references, a clock that steps back) picks up its
// new timeline instead of losing every chunk after the jump. A chunk out of sequence is
// held; the chunks after it that are in sequence with it, by the stream's own continuity
// test against references the run carries, join it. Ten of them in a row are taken for
// the new timeline and parsed; a run cut short by a chunk that fits the old references
// again, or by the end of the stream, was out of sequence after all and is dropped.
#include <cstring>
#include <utility>

#include "demux_context.h"
#include "mpeg_headers.h"
#include "pts_order.h"

namespace {

const char kNotInSequence[] = "Nope... Not in sequence... Skipping it...\r\n\r\n";
// %s%s: the jump's sign ("-" for a step back, else nothing) and its length.
const char kPickedUp[] = "Picked up a new timeline after a jump of %s%s (%d chunks held).\r\n";

} // namespace

// The continuity test against the run's references, moving them as it would move the
// stream's; silent, since the chunk was reported once against the stream's own.
bool DemuxContext::runTakes(const unsigned char *chunk, const PtsSurvey &survey)
{
    std::swap(lastVidPTS, runVidPTS);
    std::swap(lastAudPTS, runAudPTS);
    bool wasMuted = printerMuted;
    printerMuted = true;
    bool takes = surveyInSequence(survey, chunk);
    printerMuted = wasMuted;
    std::swap(lastVidPTS, runVidPTS);
    std::swap(lastAudPTS, runAudPTS);
    return takes;
}

void DemuxContext::holdOffTimeline(const unsigned char *chunk, const PtsSurvey &survey)
{
    if (runCount == 0 || !runTakes(chunk, survey)) {
        if (runCount > 0)
            dropRun();
        // The jump is measured by the audio, which decides the continuity test, when both
        // sides have it.
        runJump = 0;
        if (survey.sAud != kNoPts && lastAudPTS != 0)
            runJump = ptsSignedDifference(survey.sAud, lastAudPTS);
        else if (survey.sVid != kNoPts && lastVidPTS != 0)
            runJump = ptsSignedDifference(survey.sVid, lastVidPTS);
        runVidPTS = 0;
        runAudPTS = 0;
        runTakes(chunk, survey); // the first chunk gives the run its references
    }
    if (!runBuffers[runCount]) {
        logPrint(kNotInSequence);
        reportNoChunkBuffer();
        return;
    }
    std::memcpy(runBuffers[runCount].get(), chunk, kTyChunkSize);
    if (++runCount == kRunChunks)
        adoptRun();
}

void DemuxContext::adoptRun()
{
    int64_t ticks = runJump < 0 ? -runJump : runJump;
    char time[kTimeTextSize];
    formatTimeText(time, static_cast<double>(ticks) / kTicksPerMs);
    logPrintForced(kPickedUp, runJump < 0 ? "-" : "", time, runCount);

    lastVidPTS = runVidPTS;
    lastAudPTS = runAudPTS;
    step_.breakSeen();
    // Before any audio was written the first video PTS belongs to the timeline left behind
    // (a stray chunk's, say): the first audio is placed against the video of its own.
    if (!audioStarted) {
        uint32_t pts = firstRunVideoPts();
        if (pts != kNoPts) {
            if (verboseLevel() >= 1) {
                logPrint("***** Setting first Video PTS to: ");
                logTicksLine(pts);
            }
            firstVidPTS = pts;
        }
    }
    int held = runCount;
    runCount = 0;
    // The held chunks were each in sequence with the one before: they are parsed as such,
    // the audio going on as after a hole bridged.
    for (int i = 0; i < held; ++i)
        parseChunkRecords(runBuffers[i].get());
}

// The PTS of the first video PES header held in the run, or kNoPts.
uint32_t DemuxContext::firstRunVideoPts() const
{
    for (int i = 0; i < runCount; ++i) {
        RecordWalk walk(runBuffers[i].get());
        TyRecordView record;
        while (walk.next(record)) {
            VideoPesSpot pes;
            if (record.type != kVideoRecord || !kind_->layout->findVideoPes(record, &pes) ||
                pes.offset + kPesHeaderBytes > record.available)
                continue;
            uint32_t pts = parsePesHeader(record.body + pes.offset, verboseLevel());
            if (pts != 0) // a PTS of 0 counts as none, as in the analysis
                return pts;
        }
    }
    return kNoPts;
}

void DemuxContext::dropRun()
{
    for (int i = 0; i < runCount; ++i)
        logPrint(kNotInSequence);
    runCount = 0;
}
