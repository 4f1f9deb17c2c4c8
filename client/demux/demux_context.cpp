// The context's life: the stages built, the outputs opened and closed, the chunk pump
// that runs each chunk through the stages, and the final A/V sync report.
#include "demux_context.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "mpeg_headers.h"
#include "pts_order.h"

DemuxContext::DemuxContext(LogSink *sink, const DemuxOptions &options)
    : options_(&options),
      printer_(sink, options),
      dumps_(printer_, verdict_),
      check_(printer_, dumps_),
      analysis_(printer_),
      timeline_(printer_, dumps_, verdict_),
      video_(printer_, steps_, verdict_),
      audio_(printer_, steps_, verdict_),
      router_(printer_, dumps_, video_, audio_)
{
}

DemuxContext::~DemuxContext()
{
    closeOutputs();
}

namespace {

bool fileExists(const std::string &name)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(name), error);
}

} // namespace

void DemuxContext::openOutputs(const char *baseName)
{
    std::string base = baseName != nullptr ? baseName : "";
    // Only the video name is tested; the audio and text names follow its number.
    std::string stem = base;
    if (fileExists(base + ".m2v")) {
        for (int n = 1;; ++n) {
            stem = base + "-" + std::to_string(n);
            if (!fileExists(stem + ".m2v"))
                break;
        }
    }
    openOutputsAt(stem + ".m2v", stem + ".m2a", stem + ".txt");
}

void DemuxContext::openOutputsAt(const std::string &videoName, const std::string &audioName,
                                 const std::string &textName)
{
    videoName_ = videoName;
    audioName_ = audioName;
    textName_ = textName;

    bool videoOk = video_.videoFile().open(videoName_.c_str(), false) == 0;
    bool audioOk = audio_.audioFile().open(audioName_.c_str(), false) == 0;
    bool textOk = printer_.openText(textName_.c_str()) == 0;
    textMade_ = printer_.makeTxtFiles() && textOk;

    // The stream still runs: writes to a missing output are dropped.
    if (!videoOk)
        reportOutputProblem(videoName_.c_str());
    if (!audioOk)
        reportOutputProblem(audioName_.c_str());
    if (!textOk)
        reportOutputProblem(textName_.c_str());
}

void DemuxContext::reportOutputProblem(const char *path)
{
    printer_.logPrintForced("Could not create the output file '%s'. Its data is dropped.\r\n", path);
}

void DemuxContext::reportNoChunkBuffer()
{
    if (!chunkDroppedForMemory_)
        printer_.logPrintForced("ERROR: Not enough memory to hold a chunk; the outputs are incomplete.\r\n");
    chunkDroppedForMemory_ = true;
}

void DemuxContext::closeOutputs()
{
    // Nothing held may be lost by closing without the report first.
    endOfStream();
    const char kWriteFailed[] = "Writing the output file '%s' failed; it is incomplete.\r\n";
    // Close the media first so that a failed write still reaches the .txt log; the .txt's
    // own failure reaches only the log pane.
    if (video_.videoFile().isOpen() && video_.videoFile().close() != 0)
        printer_.logPrintForced(kWriteFailed, videoName_.c_str());
    if (audio_.audioFile().isOpen() && audio_.audioFile().close() != 0)
        printer_.logPrintForced(kWriteFailed, audioName_.c_str());
    if (printer_.textFile().isOpen() && printer_.textFile().close() != 0)
        printer_.logPrintForced(kWriteFailed, textName_.c_str());
}

DemuxContext::View DemuxContext::view() const
{
    const DemuxKind &kind = *verdict_.kind;
    View v;
    v.analysisDone = analysisDone;
    v.analysisCount = analysis_.analysisCount();
    v.analysisBuffersHeld = analysis_.buffersHeld();
    v.chunkCount = chunkCount;
    v.tivoKind = kind.layout->audioPesApart ? Standalone : DTivo;
    v.audioType = kind.audioType;
    v.layout = kind.layout->layout;
    v.audioPesHeaderLength = kind.layout->mpegAudioPesLength;
    v.standardAudioSize = verdict_.standardAudioSize;
    v.standardFrameLength = verdict_.standardFrameLength;
    v.standardAudioDiff = verdict_.standardAudioDiff;
    v.firstVidPTS = verdict_.firstVidPTS;
    v.firstAudPTS = audio_.firstAudPTS();
    v.lastVidPTS = timeline_.lastVidPTS();
    v.lastAudPTS = timeline_.lastAudPTS();
    std::memcpy(v.lastChunkHead, check_.lastChunkHead(), kChunkHeadSize);
    v.videoState = video_.videoState();
    v.seqLength = video_.seqLength();
    v.audioStarted = audio_.audioStarted();
    v.audioCarryPending = audio_.audioCarryPending();
    v.audioCarryLength = audio_.audioCarryLength();
    v.dumpVideoCount = dumps_.dumpVideoCount();
    v.dumpAudioCount = dumps_.dumpAudioCount();
    return v;
}

void DemuxContext::printProgress()
{
    if (chunkCount % 100 == 0)
        printer_.logPrint("%5d", chunkCount);
    else if (chunkCount % 10 == 0)
        printer_.logPrint(".");
    if (chunkCount % 500 == 0)
        printer_.logPrint("\r\n");
}

void DemuxContext::feedChunk(const unsigned char *data, size_t length)
{
    int limit = options_->lengthLimit.load(std::memory_order_relaxed);
    if (limit != 0 && chunkCount > limit)
        return;
    if (abandoned)
        return;

    if (length == kTyChunkSize && data != nullptr && isMasterChunk(data)) {
        // Known and harmless: no damage to report.
        if (printer_.verboseLevel() >= 1)
            printer_.logPrint("Skipping a master chunk (no media in it).\r\n");
        if (analysisDone) {
            ++chunkCount;
            printProgress();
        }
        return;
    }

    if (!analysisDone) {
        // Only whole chunks can be held; anything else is passed over as in the steady state.
        if (length != kTyChunkSize || data == nullptr)
            return;
        if (check_.checkNumRecs(data) == 0) {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint(
                    "Startup: Found a bad chunk in the first Analysis-%d. Skipping until there are %d good "
                    "ones.\r\n",
                    kAnalysisChunks, kAnalysisChunks);
            return;
        }
        int jump = options_->initialJump.load(std::memory_order_relaxed);
        if (chunkCount == 0 && jump != 0)
            printer_.logPrint("Jumping %d chunks into input (%lld total bytes)\r\n", jump,
                              static_cast<long long>(jump) * static_cast<long long>(kTyChunkSize));
        if (chunkCount < jump) {
            ++chunkCount;
            return;
        }
        if (analysis_.holdForAnalysis(data)) {
            if (!analysis_.analysisNeedsMore(chunkCount, options_->lengthLimit.load(std::memory_order_relaxed)))
                finishAnalysis();
            return;
        }
        if (analysis_.analysisCount() < kAnalysisChunks) {
            reportNoChunkBuffer(); // the chunk can be neither held nor parsed before the analysis
            return;
        }
        // No memory to wait longer for a late header: analyse what is held, go on with this.
        finishAnalysis();
        if (abandoned)
            return;
    }

    if (length == kTyChunkSize && data != nullptr) {
        if (check_.checkNumRecs(data) != 0) {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("??? Parsing chunk #%5d...\r\n", chunkCount);
            ParseChunk(data);
        } else {
            if (printer_.verboseLevel() >= 1)
                printer_.logPrint("Main Pump: Bad Chunk! Skipping!\r\n");
            steps_.breakSeen(); // its data is missing from the outputs
        }
    }
    ++chunkCount;
    printProgress();
}

void DemuxContext::finishAnalysis()
{
    if (!analysis_.runAnalysis(&verdict_)) {
        abandoned = true;
        analysis_.releaseAnalysisBuffers();
        return;
    }
    int held = analysis_.analysisCount();
    for (int i = 0; i < held; ++i) {
        ParseChunk(analysis_.heldChunk(i));
        ++chunkCount;
    }
    printer_.logPrint(".");
    analysis_.releaseAnalysisBuffers();
    analysisDone = true;
    // The jumped chunks are not counted from here on.
    chunkCount = held;
}

void DemuxContext::endOfStream()
{
    if (streamEnded)
        return;
    streamEnded = true;
    // A recording shorter than the analysis is still split: the analysis takes what it has.
    if (!analysisDone && !abandoned && analysis_.analysisCount() > 0)
        finishAnalysis();
    timeline_.endOfStream();
}

void DemuxContext::ParseChunk(const unsigned char *chunk)
{
    unsigned n = chunkRecordCount(chunk);
    if (n == 0 || check_.repeatsLast(chunk, n))
        return;
    TimelinePlace place = timeline_.place(chunk);
    if (timeline_.takeBreak())
        steps_.breakSeen(); // both outputs are measured afresh before the audio is stepped
    switch (place) {
    case TimelinePlace::Continues:
        router_.parseChunkRecords(chunk);
        return;
    case TimelinePlace::Held:
        return;
    case TimelinePlace::Lost:
        reportNoChunkBuffer();
        return;
    case TimelinePlace::Adopted:
        adoptTimeline();
        return;
    }
}

void DemuxContext::adoptTimeline()
{
    // Before any audio was written the first video PTS belongs to the timeline left behind
    // (a stray chunk's, say): the first audio is placed against the video of its own.
    if (!audio_.audioStarted()) {
        uint32_t pts = timeline_.firstRunVideoPts();
        if (pts != kNoPts) {
            if (printer_.verboseLevel() >= 1) {
                printer_.logPrint(kSettingFirstVideoPts);
                printer_.logTicksLine(pts);
            }
            verdict_.firstVidPTS = pts;
        }
    }
    for (int i = 0; i < timeline_.adoptedChunks(); ++i)
        router_.parseChunkRecords(timeline_.adoptedChunk(i));
}

int DemuxContext::reportAvSync()
{
    // The report comes after the last chunk: what the stream still holds is settled first.
    endOfStream();
    printer_.logPrintForced("\r\n\r\n");
    int offset;
    // With no audio written firstAudPTS is none, not a point to order: the difference
    // is then read as unsigned numbers, which always reports late.
    uint32_t firstVidPTS = verdict_.firstVidPTS;
    uint32_t firstAudPTS = audio_.firstAudPTS();
    bool early = audio_.audioStarted() ? ptsBefore(firstAudPTS, firstVidPTS) : firstVidPTS > firstAudPTS;
    if (early) {
        offset = static_cast<int>((firstVidPTS - firstAudPTS) / kTicksPerMs);
        printer_.logPrintForced("A/V Sync Offset: %dms (i.e. plays %dms early!)\r\n\r\n", offset, offset);
        reportedOffsetMs_ = offset;
    } else {
        offset = static_cast<int>(ptsSignedMagnitude(firstVidPTS, firstAudPTS) / kTicksPerMs);
        printer_.logPrintForced("A/V Sync Offset: -%dms (i.e. plays %dms late!)\r\n\r\n", offset, offset);
        reportedOffsetMs_ = -offset;
    }
    if (steps_.corrections() > 0)
        printer_.logPrintForced("Kept audio and video in step at %d breaks: %d audio frames added, %d dropped.\r\n\r\n",
                                steps_.corrections(), steps_.framesAdded(), steps_.framesDropped());
    return offset;
}
