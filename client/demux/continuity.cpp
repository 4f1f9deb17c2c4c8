// Timestamp continuity: whether a chunk continues the stream, judged by its video and
// audio timestamps against those of the chunks taken before it, and the final A/V sync
// report.
#include <cstdio>
#include <cstring>

#include "demux_context.h"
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

} // namespace

DemuxContext::PtsSurvey DemuxContext::checkPts(const unsigned char *chunk)
{
    PtsSurvey survey = {kNoPts, kNoPts, kNoPts, kNoPts};
    size_t gathered = 0;

    RecordWalk walk(chunk);
    TyRecordView record;
    while (walk.next(record)) {
        noteOtherRecord(record);
        VideoPesSpot pes;
        if (record.type == kVideoRecord && kind_->layout->findVideoPes(record, &pes) &&
            pes.offset + kPesHeaderBytes <= record.available) {
            uint32_t pts = parsePesHeader(record.body + pes.offset, verboseLevel());
            if (verboseLevel() == 2) {
                logPrint("PTS CHECK: Video == (%d) ", static_cast<int>(pts));
                logTicksLine(pts);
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
    if (verboseLevel() == 2)
        logPrint("\r\n");

    size_t h = static_cast<size_t>(audioSyncDistance());
    // A header found well ahead of pos is met again by the steps that follow; remembering
    // it keeps the survey linear in the gathered bytes.
    bool known = false;
    size_t knownPes = 0;
    size_t knownSync = 0;
    size_t pos = 0;
    while (pos + h < gathered) {
        if (!known || pos > knownPes) {
            size_t pesOffset, syncOffset;
            if (!findAudioFrame(ptsGather_ + pos, gathered - pos, &pesOffset, &syncOffset))
                break;
            known = true;
            knownPes = pos + pesOffset;
            knownSync = pos + syncOffset;
        }
        if (knownSync + audioFrameHeaderReach() > gathered || knownPes + audioPtsReach() > gathered) {
            if (verboseLevel() == 2)
                logPrint("\r\nHad the end-of-buffer Audio Boundry occur...\r\n");
            break;
        }
        uint32_t pts = audioPts(ptsGather_ + knownPes);
        if (verboseLevel() == 2) {
            logPrint("PTS CHECK: Audio == (%d) ", static_cast<int>(pts));
            logTicksLine(pts);
        }
        if (survey.sAud == kNoPts) {
            survey.sAud = pts;
            survey.eAud = pts;
        } else if (ptsBefore(survey.eAud, pts)) {
            survey.eAud = pts;
        }
        // The step is taken from pos, not from where the header was found.
        pos += audioFrameLength(ptsGather_ + knownSync) + h;
    }

    if (verboseLevel() == 2) {
        logPrint("sVid = %d ", static_cast<int>(survey.sVid));
        logTicksLine(survey.sVid);
        logPrint("eVid = %d ", static_cast<int>(survey.eVid));
        logTicksLine(survey.eVid);
        logPrint("sAud = %d ", static_cast<int>(survey.sAud));
        logTicksLine(survey.sAud);
        logPrint("eAud = %d ", static_cast<int>(survey.eAud));
        logTicksLine(survey.eAud);
    }
    return survey;
}

bool DemuxContext::chunkInSequence(const unsigned char *chunk)
{
    return surveyInSequence(checkPts(chunk), chunk);
}

bool DemuxContext::surveyInSequence(const PtsSurvey &survey, const unsigned char *chunk)
{
    bool hasVideo = survey.sVid != kNoPts && survey.eVid != kNoPts;
    bool hasAudio = survey.sAud != kNoPts && survey.eAud != kNoPts;
    bool marked = false;

    if (hasVideo) {
        if (lastVidPTS == 0)
            lastVidPTS = survey.sVid;
        uint32_t dV = ptsDistance(survey.sVid, lastVidPTS);
        if (dV > kVideoTolerance) {
            logPrint("\r\nFound an OOB packet... ");
            logPrint("The Video Diff is: ");
            logTicksLine(dV);
            marked = true;
        } else {
            if (verboseLevel() == 2) {
                logPrint("The Video Diff is: ");
                logTicksLine(dV);
            }
            lastVidPTS = survey.eVid;
        }
    }

    if (hasAudio)
        marked = audioTest(survey, marked);

    if (!hasVideo && !hasAudio) {
        logPrint("-1x4 - No PTS values in the entire chunk... Use it but this is problematic...\r\n");
        dumpRecordTable("-1x4", chunk);
    }
    return !marked;
}

// The audio half of the continuity test; returns whether the chunk stays marked.
bool DemuxContext::audioTest(const PtsSurvey &survey, bool videoMarked)
{
    if (lastAudPTS == 0)
        lastAudPTS = survey.sAud;
    uint64_t step = standardAudioDiff;
    uint32_t dS = ptsWholeMsDistance(survey.sAud, lastAudPTS);
    uint32_t dE = ptsWholeMsDistance(survey.eAud, lastAudPTS);

    if (dS <= kAudioStepsInStep * step) {
        if (verboseLevel() == 2) {
            logPrint("The Audio Diff is: ");
            logTicksLine(dS);
        }
        takeAudio(survey, dS, videoMarked);
        return false;
    }
    if (kind_->judgesByEndPts && wholeSteps(dE, standardAudioDiff) && dE <= kDolbyEndSteps * step) {
        logPrint("Caught the DD error with the end audio PTS...\r\n");
        if (verboseLevel() == 2) {
            uint32_t steps = standardAudioDiff == 0 ? 0 : dE / kTicksPerMs / standardAudioDiff / kTicksPerMs;
            logPrint("The Audio End Diff is: (%d) == ", static_cast<int>(steps));
            logTicksLine(dE);
        }
        step_.breakSeen(); // the start is off: frames before it may be missing
        takeAudio(survey, dS, videoMarked);
        return false;
    }
    if (kind_->judgesByEndPts && dS != dE) {
        logPrint("In checking dolby errors we need more than 1 audio packet!\r\n");
        return videoMarked;
    }

    // A hole: bridged when it is shorter than five seconds and a whole number of steps.
    logPrint("Found an OOB packet... ");
    logPrint("The Audio Diff is: ");
    logTicksLine(dS);
    char text[kMaxSinkText + 1];
    std::snprintf(text, sizeof text, "Is it in sequence??? It is OFF by exactly %lf frames.\r\n",
                  static_cast<double>(dS) / static_cast<double>(standardAudioDiff));
    logPrintText(text);
    if (dS < kLongestHole) {
        logPrint("It is in the right range. Let's see if it lines up.\r\n");
        if (wholeSteps(dS, standardAudioDiff)) {
            logPrint("It is in sequence. Starting back up after the 'hole'...\r\n");
            // A chunk without video has no video reference to offer.
            if (survey.eVid != kNoPts)
                lastVidPTS = survey.eVid;
            lastAudPTS = survey.eAud;
            step_.breakSeen();
            return false;
        }
    }
    return true;
}

// The audio is in step: it becomes the reference and clears a video mark.
void DemuxContext::takeAudio(const PtsSurvey &survey, uint32_t startDiff, bool videoMarked)
{
    lastAudPTS = survey.eAud;
    if (!videoMarked)
        return;
    logPrint("Found an OOB packet... ");
    logPrint("The Audio Diff is: ");
    logTicksLine(startDiff);
    logPrint("It is in sequence... Everything is fine...\r\n");
    lastVidPTS = survey.eVid;
}

int DemuxContext::reportAvSync()
{
    // The report comes after the last chunk: what the stream still holds is settled first.
    endOfStream();
    logPrintForced("\r\n\r\n");
    int offset;
    // With no audio written firstAudPTS is none, not a point to order: the difference
    // is then read as unsigned numbers, which always reports late.
    bool early = audioStarted ? ptsBefore(firstAudPTS, firstVidPTS) : firstVidPTS > firstAudPTS;
    if (early) {
        offset = static_cast<int>((firstVidPTS - firstAudPTS) / kTicksPerMs);
        logPrintForced("A/V Sync Offset: %dms (i.e. plays %dms early!)\r\n\r\n", offset, offset);
        reportedOffsetMs_ = offset;
    } else {
        offset = static_cast<int>(ptsSignedMagnitude(firstVidPTS, firstAudPTS) / kTicksPerMs);
        logPrintForced("A/V Sync Offset: -%dms (i.e. plays %dms late!)\r\n\r\n", offset, offset);
        reportedOffsetMs_ = -offset;
    }
    if (step_.corrections() > 0)
        logPrintForced("Kept audio and video in step at %d breaks: %d audio frames added, %d dropped.\r\n\r\n",
                       step_.corrections(), step_.framesAdded(), step_.framesDropped());
    return offset;
}
