// The context's life: outputs, the chunk pump, validation and the audio recognisers.
#include "demux_context.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "mpeg_headers.h"

DemuxContext::DemuxContext(LogSink *sink, const DemuxOptions &options) : logSink(sink), options_(&options)
{
    // The ten every stream needs; further ones only when a stream asks for them.
    for (int i = 0; i < kAnalysisChunks; ++i)
        analysisBuffers[i].reset(new (std::nothrow) unsigned char[kTyChunkSize]);
    for (auto &buffer : runBuffers)
        buffer.reset(new (std::nothrow) unsigned char[kTyChunkSize]);
}

DemuxContext::~DemuxContext()
{
    closeOutputs();
}

void DemuxContext::releaseAnalysisBuffers()
{
    for (auto &buffer : analysisBuffers)
        buffer.reset();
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

    bool videoOk = videoFile.open(videoName_.c_str(), false) == 0;
    bool audioOk = audioFile.open(audioName_.c_str(), false) == 0;
    bool textOk = true;
    // Binary like the others: the messages carry their own CR LF, and a text-mode file on
    // Windows would turn each into CR CR LF.
    if (makeTxtFiles()) {
        textOk = textFile.open(textName_.c_str(), false) == 0;
        textMade_ = textOk;
    }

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
    logPrintForced("Could not create the output file '%s'. Its data is dropped.\r\n", path);
}

void DemuxContext::reportNoChunkBuffer()
{
    if (!chunkDroppedForMemory_)
        logPrintForced("ERROR: Not enough memory to hold a chunk; the outputs are incomplete.\r\n");
    chunkDroppedForMemory_ = true;
}

void DemuxContext::closeOutputs()
{
    // Nothing held may be lost by closing without the report first.
    endOfStream();
    const char kWriteFailed[] = "Writing the output file '%s' failed; it is incomplete.\r\n";
    // Close the media first so that a failed write still reaches the .txt log; the .txt's
    // own failure reaches only the log pane.
    if (videoFile.isOpen() && videoFile.close() != 0)
        logPrintForced(kWriteFailed, videoName_.c_str());
    if (audioFile.isOpen() && audioFile.close() != 0)
        logPrintForced(kWriteFailed, audioName_.c_str());
    if (textFile.isOpen() && textFile.close() != 0)
        logPrintForced(kWriteFailed, textName_.c_str());
}

int DemuxContext::checkNumRecs(const unsigned char *chunk)
{
    int level = verboseLevel();
    // Byte 1 of the older head is no count byte, but an index.
    bool older = hasOlderChunkHead(chunk);
    int n = static_cast<int>(older ? chunk[0] : usualRecordCount(chunk));
    if (level >= 1)
        logPrint("\r\ncheckNumRecs: Number of Records: %3d (%2x %2x %2x %2x)\r\n", n, chunk[0], chunk[1], chunk[2],
                 chunk[3]);
    if ((!older && chunk[1] > kMaxCountHighByte) || n == 0) {
        if (level == 3)
            dumpRecordTable("checkNumRecs", chunk);
        return 0;
    }
    int realSize = 0;
    int checked = n < kCheckedRecords ? n : kCheckedRecords;
    RecordWalk walk(chunk);
    TyRecordView record;
    for (int i = 0; i < checked && walk.next(record); ++i) {
        noteOtherRecord(record);
        if (!record.headerOnly)
            realSize += static_cast<int>(record.size);
    }
    int total = static_cast<int>(kChunkHeadSize + kRecordEntrySize * n) + realSize;
    if (level == 3)
        logPrint("checkNumRecs: BAD realSize = %d ==> (%d == %d)\r\n", realSize, total, static_cast<int>(kTyChunkSize));
    if (total <= static_cast<int>(kTyChunkSize))
        return n;
    if (level >= 1)
        logPrint("checkNumRecs: The size is wrong at %d bytes...\r\n", total);
    return 0;
}

int DemuxContext::audioSyncDistance() const
{
    return kind_->syncDistance;
}

bool DemuxContext::findAudioFrame(const unsigned char *data, size_t length, size_t *pesOffset, size_t *syncOffset) const
{
    return kind_->findAudioFrame(data, length, pesOffset, syncOffset);
}

uint32_t DemuxContext::audioPts(const unsigned char *data) const
{
    return kind_->audioPts(data, verboseLevel());
}

unsigned DemuxContext::audioFrameLength(const unsigned char *data) const
{
    return kind_->frameLength(data, verboseLevel());
}

size_t DemuxContext::audioPtsReach() const
{
    return kind_->audioPtsReach;
}

size_t DemuxContext::audioFrameHeaderReach() const
{
    return kind_->frameHeaderReach;
}

bool DemuxContext::chooseKind(StreamLayout layout, AudioType audio)
{
    const DemuxKind *kind = demuxKind(layout, audio);
    if (kind == nullptr)
        return false;
    kind_ = kind;
    return true;
}

DemuxContext::View DemuxContext::view() const
{
    View v;
    v.analysisDone = analysisDone;
    v.analysisCount = analysisCount;
    v.analysisBuffersHeld = 0;
    for (const auto &buffer : analysisBuffers)
        v.analysisBuffersHeld += buffer ? 1 : 0;
    v.chunkCount = chunkCount;
    v.tivoKind = kind_->layout->audioPesApart ? Standalone : DTivo;
    v.audioType = kind_->audioType;
    v.layout = kind_->layout->layout;
    v.audioPesHeaderLength = kind_->layout->mpegAudioPesLength;
    v.standardAudioSize = standardAudioSize;
    v.standardFrameLength = standardFrameLength;
    v.standardAudioDiff = standardAudioDiff;
    v.firstVidPTS = firstVidPTS;
    v.firstAudPTS = firstAudPTS;
    v.lastVidPTS = lastVidPTS;
    v.lastAudPTS = lastAudPTS;
    std::memcpy(v.lastChunkHead, lastChunkHead, kChunkHeadSize);
    v.videoState = videoState;
    v.seqLength = seqLength;
    v.audioStarted = audioStarted;
    v.audioCarryPending = audioCarryPending;
    v.audioCarryLength = audioCarryLength;
    v.dumpVideoCount = dumpVideoCount;
    v.dumpAudioCount = dumpAudioCount;
    return v;
}

void DemuxContext::printProgress()
{
    if (chunkCount % 100 == 0)
        logPrint("%5d", chunkCount);
    else if (chunkCount % 10 == 0)
        logPrint(".");
    if (chunkCount % 500 == 0)
        logPrint("\r\n");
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
        if (verboseLevel() >= 1)
            logPrint("Skipping a master chunk (no media in it).\r\n");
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
        if (checkNumRecs(data) == 0) {
            if (verboseLevel() >= 1)
                logPrint("Startup: Found a bad chunk in the first Analysis-%d. Skipping until there are %d good "
                         "ones.\r\n",
                         kAnalysisChunks, kAnalysisChunks);
            return;
        }
        int jump = options_->initialJump.load(std::memory_order_relaxed);
        if (chunkCount == 0 && jump != 0)
            logPrint("Jumping %d chunks into input (%lld total bytes)\r\n", jump,
                     static_cast<long long>(jump) * static_cast<long long>(kTyChunkSize));
        if (chunkCount < jump) {
            ++chunkCount;
            return;
        }
        if (holdForAnalysis(data)) {
            if (!analysisNeedsMore())
                finishAnalysis();
            return;
        }
        if (analysisCount < kAnalysisChunks) {
            reportNoChunkBuffer(); // the chunk can be neither held nor parsed before the analysis
            return;
        }
        // No memory to wait longer for a late header: analyse what is held, go on with this.
        finishAnalysis();
        if (abandoned)
            return;
    }

    if (length == kTyChunkSize && data != nullptr) {
        if (checkNumRecs(data) != 0) {
            if (verboseLevel() >= 1)
                logPrint("??? Parsing chunk #%5d...\r\n", chunkCount);
            ParseChunk(data);
        } else {
            if (verboseLevel() >= 1)
                logPrint("Main Pump: Bad Chunk! Skipping!\r\n");
            step_.breakSeen(); // its data is missing from the outputs
        }
    }
    ++chunkCount;
    printProgress();
}

bool DemuxContext::holdForAnalysis(const unsigned char *data)
{
    if (analysisCount >= kMaxAnalysisChunks)
        return false;
    std::unique_ptr<unsigned char[]> &buffer = analysisBuffers[analysisCount];
    if (!buffer)
        buffer.reset(new (std::nothrow) unsigned char[kTyChunkSize]);
    if (!buffer)
        return false;
    std::memcpy(buffer.get(), data, kTyChunkSize);
    ++analysisCount;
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
bool DemuxContext::analysisNeedsMore() const
{
    if (analysisCount < kAnalysisChunks)
        return true;
    bool sawVideoPes = analysisHeaderRecords + analysisLeadingHeaders > 0;
    if ((sawVideoPes && analysisSawAudio) || analysisCount >= kMaxAnalysisChunks)
        return false;
    int limit = options_->lengthLimit.load(std::memory_order_relaxed);
    return limit == 0 || chunkCount + analysisCount <= limit;
}

void DemuxContext::finishAnalysis()
{
    if (!runAnalysis()) {
        abandoned = true;
        releaseAnalysisBuffers();
        return;
    }
    int held = analysisCount;
    for (int i = 0; i < held; ++i) {
        ParseChunk(analysisBuffers[i].get());
        ++chunkCount;
    }
    logPrint(".");
    releaseAnalysisBuffers();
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
    if (!analysisDone && !abandoned && analysisCount > 0)
        finishAnalysis();
    if (runCount > 0)
        dropRun();
}
