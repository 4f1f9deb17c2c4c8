// The continuity test of each chunk, the holes it bridges, and the candidate run that
// picks up a new timeline.
#include "timeline.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "log_sink.h"
#include "mpeg_headers.h"
#include "pts_order.h"

namespace {

constexpr uint32_t kVideoTolerance = 27000; // 300 ms
constexpr uint32_t kAudioStepsInStep = 3;   // audio within 3 steps is in step
constexpr uint32_t kDolbyEndSteps = 260;    // how far the end PTS of a Dolby chunk may lie
constexpr uint32_t kLongestHole = 450000;   // 5 s: a longer audio jump is never bridged

bool wholeSteps(uint32_t distance, uint32_t step)
{
    return step == 0 ? distance == 0 : distance % step == 0;
}

const char kNotInSequence[] = "Nope... Not in sequence... Skipping it...\r\n\r\n";
// %s%s: the jump's sign ("-" for a step back, else nothing) and its length.
const char kPickedUp[] = "Picked up a new timeline after a jump of %s%s (%d chunks held).\r\n";

} // namespace

Timeline::Timeline(MessagePrinter &printer, ChunkDumps &dumps, const StreamVerdict &verdict)
    : printer_(printer), dumps_(dumps), verdict_(verdict)
{
    for (auto &buffer : runBuffers)
        buffer.reset(new (std::nothrow) unsigned char[kTyChunkSize]);
}

TimelinePlace Timeline::place(const unsigned char *chunk)
{
    adopted_ = 0;
    // A chunk out of sequence may open a new timeline: it is held, not dropped at once.
    PtsSurvey survey = checkPts(chunk);
    if (!surveyInSequence(survey, chunk))
        return holdOffTimeline(chunk, survey);
    // Back on the old timeline: whatever was held for a new one was out of sequence.
    if (runCount > 0)
        dropRun();
    return TimelinePlace::Continues;
}

void Timeline::endOfStream()
{
    if (runCount > 0)
        dropRun();
}

PtsSurvey Timeline::checkPts(const unsigned char *chunk)
{
    const DemuxKind &kind = *verdict_.kind;
    PtsSurvey survey = {kNoPts, kNoPts, kNoPts, kNoPts};
    size_t gathered = 0;

    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        printer_.noteOtherRecord(record);
        VideoPesSpot pes;
        if (record.type == kVideoRecord && verdict_.kind->layout->findVideoPes(record, &pes) &&
            pes.offset + kPesHeaderBytes <= record.available) {
            uint32_t pts = parsePesHeader(record.body + pes.offset, printer_.verboseLevel());
            if (printer_.verboseLevel() == 2) {
                printer_.logPrint("PTS CHECK: Video == (%d) ", static_cast<int>(pts));
                printer_.logTicksLine(pts);
            }
            if (survey.sVid == kNoPts) {
                survey.sVid = pts;
                survey.eVid = pts;
            } else {
                if (ptsBefore(pts, survey.sVid))
                    survey.sVid = pts;
                if (ptsBefore(survey.eVid, pts))
                    survey.eVid = pts;
            }
        } else if (record.type == kAudioRecord && record.available > 0) {
            size_t take = record.available;
            if (take > kTyChunkSize - gathered)
                take = kTyChunkSize - gathered;
            std::memcpy(ptsGather_ + gathered, record.body, take);
            gathered += take;
        }
    }
    if (printer_.verboseLevel() == 2)
        printer_.logPrint("\r\n");

    size_t h = static_cast<size_t>(kind.syncDistance);
    // A header found well ahead of pos is met again by the steps that follow; remembering
    // it keeps the survey linear in the gathered bytes.
    bool known = false;
    size_t knownPes = 0;
    size_t knownSync = 0;
    size_t pos = 0;
    while (pos + h < gathered) {
        if (!known || pos > knownPes) {
            size_t pesOffset, syncOffset;
            if (!kind.findAudioFrame(ptsGather_ + pos, gathered - pos, &pesOffset, &syncOffset))
                break;
            known = true;
            knownPes = pos + pesOffset;
            knownSync = pos + syncOffset;
        }
        if (knownSync + kind.frameHeaderReach > gathered || knownPes + kind.audioPtsReach > gathered) {
            if (printer_.verboseLevel() == 2)
                printer_.logPrint("\r\nHad the end-of-buffer Audio Boundry occur...\r\n");
            break;
        }
        uint32_t pts = kind.audioPts(ptsGather_ + knownPes, printer_.verboseLevel());
        if (printer_.verboseLevel() == 2) {
            printer_.logPrint("PTS CHECK: Audio == (%d) ", static_cast<int>(pts));
            printer_.logTicksLine(pts);
        }
        if (survey.sAud == kNoPts) {
            survey.sAud = pts;
            survey.eAud = pts;
        } else if (ptsBefore(survey.eAud, pts)) {
            survey.eAud = pts;
        }
        // The step is taken from pos, not from where the header was found.
        pos += kind.frameLength(ptsGather_ + knownSync, printer_.verboseLevel()) + h;
    }

    if (printer_.verboseLevel() == 2) {
        printer_.logPrint("sVid = %d ", static_cast<int>(survey.sVid));
        printer_.logTicksLine(survey.sVid);
        printer_.logPrint("eVid = %d ", static_cast<int>(survey.eVid));
        printer_.logTicksLine(survey.eVid);
        printer_.logPrint("sAud = %d ", static_cast<int>(survey.sAud));
        printer_.logTicksLine(survey.sAud);
        printer_.logPrint("eAud = %d ", static_cast<int>(survey.eAud));
        printer_.logTicksLine(survey.eAud);
    }
    return survey;
}

bool Timeline::surveyInSequence(const PtsSurvey &survey, const unsigned char *chunk)
{
    bool hasVideo = survey.sVid != kNoPts && survey.eVid != kNoPts;
    bool hasAudio = survey.sAud != kNoPts && survey.eAud != kNoPts;
    bool marked = false;

    if (hasVideo) {
        if (lastVidPTS_ == 0)
            lastVidPTS_ = survey.sVid;
        uint32_t dV = ptsDistance(survey.sVid, lastVidPTS_);
        if (dV > kVideoTolerance) {
            printer_.logPrint("\r\nFound an OOB packet... ");
            printer_.logPrint("The Video Diff is: ");
            printer_.logTicksLine(dV);
            marked = true;
        } else {
            if (printer_.verboseLevel() == 2) {
                printer_.logPrint("The Video Diff is: ");
                printer_.logTicksLine(dV);
            }
            lastVidPTS_ = survey.eVid;
        }
    }

    if (hasAudio)
        marked = audioTest(survey, marked);

    if (!hasVideo && !hasAudio) {
        printer_.logPrint("-1x4 - No PTS values in the entire chunk... Use it but this is problematic...\r\n");
        dumps_.dumpRecordTable("-1x4", chunk);
    }
    return !marked;
}

// The audio half of the continuity test; returns whether the chunk stays marked.
bool Timeline::audioTest(const PtsSurvey &survey, bool videoMarked)
{
    if (lastAudPTS_ == 0)
        lastAudPTS_ = survey.sAud;
    uint64_t step = verdict_.standardAudioDiff;
    uint32_t dS = ptsWholeMsDistance(survey.sAud, lastAudPTS_);
    uint32_t dE = ptsWholeMsDistance(survey.eAud, lastAudPTS_);

    if (dS <= kAudioStepsInStep * step) {
        if (printer_.verboseLevel() == 2) {
            printer_.logPrint("The Audio Diff is: ");
            printer_.logTicksLine(dS);
        }
        takeAudio(survey, dS, videoMarked);
        return false;
    }
    if (verdict_.kind->judgesByEndPts && wholeSteps(dE, verdict_.standardAudioDiff) && dE <= kDolbyEndSteps * step) {
        printer_.logPrint("Caught the DD error with the end audio PTS...\r\n");
        if (printer_.verboseLevel() == 2) {
            uint32_t steps =
                verdict_.standardAudioDiff == 0 ? 0 : dE / kTicksPerMs / verdict_.standardAudioDiff / kTicksPerMs;
            printer_.logPrint("The Audio End Diff is: (%d) == ", static_cast<int>(steps));
            printer_.logTicksLine(dE);
        }
        breakSeen_ = true; // the start is off: frames before it may be missing
        takeAudio(survey, dS, videoMarked);
        return false;
    }
    if (verdict_.kind->judgesByEndPts && dS != dE) {
        printer_.logPrint("In checking dolby errors we need more than 1 audio packet!\r\n");
        return videoMarked;
    }

    // A hole: bridged when it is shorter than five seconds and a whole number of steps.
    printer_.logPrint("Found an OOB packet... ");
    printer_.logPrint("The Audio Diff is: ");
    printer_.logTicksLine(dS);
    char text[kMaxSinkText + 1];
    std::snprintf(text, sizeof text, "Is it in sequence??? It is OFF by exactly %lf frames.\r\n",
                  static_cast<double>(dS) / static_cast<double>(verdict_.standardAudioDiff));
    printer_.logPrintText(text);
    if (dS < kLongestHole) {
        printer_.logPrint("It is in the right range. Let's see if it lines up.\r\n");
        if (wholeSteps(dS, verdict_.standardAudioDiff)) {
            printer_.logPrint("It is in sequence. Starting back up after the 'hole'...\r\n");
            // A chunk without video has no video reference to offer.
            if (survey.eVid != kNoPts)
                lastVidPTS_ = survey.eVid;
            lastAudPTS_ = survey.eAud;
            breakSeen_ = true;
            return false;
        }
    }
    return true;
}

// The audio is in step: it becomes the reference and clears a video mark.
void Timeline::takeAudio(const PtsSurvey &survey, uint32_t startDiff, bool videoMarked)
{
    lastAudPTS_ = survey.eAud;
    if (!videoMarked)
        return;
    printer_.logPrint("Found an OOB packet... ");
    printer_.logPrint("The Audio Diff is: ");
    printer_.logTicksLine(startDiff);
    printer_.logPrint("It is in sequence... Everything is fine...\r\n");
    lastVidPTS_ = survey.eVid;
}


// The continuity test against the run's references, moving them as it would move the
// stream's; silent, since the chunk was reported once against the stream's own.
bool Timeline::runTakes(const unsigned char *chunk, const PtsSurvey &survey)
{
    std::swap(lastVidPTS_, runVidPTS);
    std::swap(lastAudPTS_, runAudPTS);
    bool wasMuted = printer_.setMuted(true);
    bool takes = surveyInSequence(survey, chunk);
    printer_.setMuted(wasMuted);
    std::swap(lastVidPTS_, runVidPTS);
    std::swap(lastAudPTS_, runAudPTS);
    return takes;
}

TimelinePlace Timeline::holdOffTimeline(const unsigned char *chunk, const PtsSurvey &survey)
{
    if (runCount == 0 || !runTakes(chunk, survey)) {
        if (runCount > 0)
            dropRun();
        // The jump is measured by the audio, which decides the continuity test, when both
        // sides have it.
        runJump = 0;
        if (survey.sAud != kNoPts && lastAudPTS_ != 0)
            runJump = ptsSignedDifference(survey.sAud, lastAudPTS_);
        else if (survey.sVid != kNoPts && lastVidPTS_ != 0)
            runJump = ptsSignedDifference(survey.sVid, lastVidPTS_);
        runVidPTS = 0;
        runAudPTS = 0;
        runTakes(chunk, survey); // the first chunk gives the run its references
    }
    if (!runBuffers[runCount]) {
        printer_.logPrint(kNotInSequence);
        return TimelinePlace::Lost;
    }
    std::memcpy(runBuffers[runCount].get(), chunk, kTyChunkSize);
    if (++runCount < kRunChunks)
        return TimelinePlace::Held;
    adoptRun();
    return TimelinePlace::Adopted;
}

void Timeline::adoptRun()
{
    int64_t ticks = runJump < 0 ? -runJump : runJump;
    char time[kTimeTextSize];
    formatTimeText(time, static_cast<double>(ticks) / kTicksPerMs);
    printer_.logPrintForced(kPickedUp, runJump < 0 ? "-" : "", time, runCount);

    lastVidPTS_ = runVidPTS;
    lastAudPTS_ = runAudPTS;
    breakSeen_ = true;
    // The held chunks were each in sequence with the one before: they are parsed as such,
    // the audio going on as after a hole bridged.
    adopted_ = runCount;
    runCount = 0;
}

uint32_t Timeline::firstRunVideoPts() const
{
    for (int i = 0; i < adopted_; ++i) {
        RecordWalk walk(runBuffers[i].get());
        TyRecordView record;
        while (walk.next(record)) {
            VideoPesSpot pes;
            if (record.type != kVideoRecord || !verdict_.kind->layout->findVideoPes(record, &pes) ||
                pes.offset + kPesHeaderBytes > record.available)
                continue;
            uint32_t pts = parsePesHeader(record.body + pes.offset, printer_.verboseLevel());
            if (pts != 0) // a PTS of 0 counts as none, as in the analysis
                return pts;
        }
    }
    return kNoPts;
}

void Timeline::dropRun()
{
    for (int i = 0; i < runCount; ++i)
        printer_.logPrint(kNotInSequence);
    runCount = 0;
}
