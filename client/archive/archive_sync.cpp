// The sync run: lock the folder, read its index, list the recordings, and fetch each one
// the index lacks, in list order, with retries for failures that may pass.
#include "archive_sync.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "archive_index.h"
#include "archive_messages.h"
#include "child_process.h"
#include "demux_options.h"
#include "download.h"
#include "file_system.h"
#include "local_file.h"
#include "log_sink.h"
#include "metadata_file.h"
#include "mux_job.h"
#include "net_messages.h"
#include "part_file.h"
#include "post_process.h"
#include "show_list.h"
#include "window_port.h"

namespace {

const DemuxOptions kDefaultSplitOptions{};
constexpr int kWaitSliceMs = 100;
constexpr uint64_t kMebibyte = 1048576;

// fetchShowList's window: the sink, the address, and a list nobody sees.
class ListWindow : public WindowPort {
public:
    ListWindow(LogSink *sink, const std::string &address) : sink_(sink), address_(address) {}
    void logText(const char *text) override
    {
        if (sink_ != nullptr)
            sink_->logText(text);
    }
    void statusText(const char *text) override
    {
        if (sink_ != nullptr)
            sink_->statusText(text);
    }
    std::string addressText() override { return address_; }
    std::vector<int> selectedItems() override { return {}; }
    void selectAllItems() override {}
    void clearList() override {}
    void addListLine(const char *) override {}
    void setListExtent(int) override {}
    void showWaitCursor() override {}
    void showArrowCursor() override {}

private:
    LogSink *sink_;
    std::string address_;
};

struct Run {
    const SyncOptions &options;
    SyncResult result;
    std::string folder; // ends with a separator
    ArchiveIndex index;
    MuxSession mux;

    explicit Run(const SyncOptions &o) : options(o) {}

    bool aborted() const { return options.abort != nullptr && options.abort->load(); }
    LogSink *sink() const { return options.sink; }
};

// Waits ms, or less when the run is aborted meanwhile. False when aborted.
bool waitUnlessAborted(const Run &run, int ms)
{
    for (int waited = 0; waited < ms; waited += kWaitSliceMs) {
        if (run.aborted())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kWaitSliceMs, ms - waited)));
    }
    return !run.aborted();
}

int nextWaitMs(int waitMs)
{
    return std::min(waitMs * 2, kLongestRetryWaitMs);
}

void report(const Run &run, const SyncProgress &progress)
{
    if (run.options.progress) {
        run.options.progress(progress);
    } else if (progress.percent >= 0) {
        sendStatus(run.sink(), kFormatSyncProgress, progress.recording, progress.recordings, progress.percent);
    } else {
        sendStatus(run.sink(), kFormatSyncProgressNoSize, progress.recording, progress.recordings);
    }
}

// The listing's TotalSize (whole MiB) in bytes; 0 when it has none.
uint64_t listedBytes(const ShowRecord &record)
{
    const std::string &size = record.totalSize.value_or("");
    if (size.empty() || size.size() > 9 || size.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(size) * kMebibyte;
}

// The record as the download names it: a title that holds a tab or a line end would put one
// into the index's file field.
ShowRecord nameableRecord(const ShowRecord &record)
{
    ShowRecord copy = record;
    for (std::optional<std::string> *field : {&copy.title, &copy.episodeTitle}) {
        if (!*field)
            continue;
        for (char &c : **field) {
            if (c == '\t' || c == '\r' || c == '\n')
                c = '-';
        }
    }
    return copy;
}

int fetchListing(Run &run, ShowTable &table)
{
    ListWindow window(run.sink(), run.options.address);
    int waitMs = kFirstRetryWaitMs;
    for (int attempt = 1; attempt <= run.options.tries; ++attempt) {
        sendLog(run.sink(), "Reading list from the server...\r\n");
        bool cut = false;
        if (fetchShowList(window, table, &cut) == 0) {
            run.result.listCut = cut;
            return 0;
        }
        if (attempt == run.options.tries)
            break;
        sendLog(run.sink(), kFormatRetrying, waitMs / 1000, attempt + 1, run.options.tries);
        if (!waitUnlessAborted(run, waitMs)) {
            // The run's end then says it was aborted, as after any other abort.
            run.result.aborted = true;
            return -1;
        }
        waitMs = nextWaitMs(waitMs);
    }
    sendLog(run.sink(), kFormatNoListing, run.options.tries);
    return -1;
}

// What became of one recording.
enum class Fetched { Archived, Failed, Stop, Aborted };

// Downloads the .ty with retries. The outcome of the last try.
DownloadOutcome downloadWithRetries(Run &run, const ShowRecord &record, int position, int count)
{
    DownloadJob job;
    job.sink = run.sink();
    job.mode = TyStream;
    job.address = run.options.address;
    job.downloadFolder = run.folder;
    job.abort = run.options.abort;
    uint64_t expected = listedBytes(record);
    int lastPercent = -2;
    job.progress = [&](uint64_t stored) {
        SyncProgress progress{position, count, -1};
        if (expected > 0)
            progress.percent = static_cast<int>(std::min<uint64_t>(99, stored * 100 / expected));
        if (progress.percent == lastPercent)
            return;
        lastPercent = progress.percent;
        report(run, progress);
    };
    report(run, SyncProgress{position, count, expected > 0 ? 0 : -1});

    DownloadOutcome outcome;
    int waitMs = kFirstRetryWaitMs;
    ShowRecord named = nameableRecord(record);
    for (int attempt = 1; attempt <= run.options.tries; ++attempt) {
        downloadRecording(named, job, &outcome);
        if (outcome.end != DownloadEnd::MayPass || attempt == run.options.tries)
            break;
        sendLog(run.sink(), kFormatRetrying, waitMs / 1000, attempt + 1, run.options.tries);
        if (!waitUnlessAborted(run, waitMs)) {
            outcome.end = DownloadEnd::Aborted;
            break;
        }
        waitMs = nextWaitMs(waitMs);
    }
    return outcome;
}

// Splits the archived .ty into .m2v and .m2a beside it (named as a VSplit download names
// them), then muxes them when asked; their names are added to files. 0, or -1 with the
// reason (*aborted set when the run's abort stopped the split: its outputs keep their .part
// names).
int splitArchived(Run &run, const std::string &tyName, std::vector<std::string> *files, const char **reason,
                  bool *aborted)
{
    const DemuxOptions &options =
        run.options.demuxOptions != nullptr ? *run.options.demuxOptions : kDefaultSplitOptions;
    std::string base = tyName.substr(0, tyName.size() - 3); // without ".ty"
    SplitNames parts = splitPartNames(base);
    LocalFileResult split;
    processLocalFile(tyName.c_str(), run.sink(), options, &split, &parts, run.options.abort);
    // A split stopped at a chunk reads as one that went right: the flag tells them apart.
    if (run.aborted()) {
        *reason = kReasonSplitAborted;
        *aborted = true;
        return -1;
    }
    if (!split.whole()) {
        *reason = kReasonSplitFailed;
        return -1;
    }
    SplitNames finals;
    std::string failedName, error;
    if (renameSplitParts(parts, base, &finals, &failedName, &error, muxExtension(run.mux.format)) != 0) {
        sendLog(run.sink(), kFormatRenameFailed, failedName.c_str(), error.c_str());
        *reason = kReasonSplitFailed;
        return -1;
    }
    split.split.videoName = finals.video;
    split.split.audioName = finals.audio;
    split.split.textName = finals.text;
    const bool muxing = run.options.mux != kMuxNone;
    if (muxing && muxSplitOutputs(split.split, run.mux, run.sink()) != 0) {
        *reason = kReasonMuxFailed;
        return -1;
    }
    std::vector<std::string> splitFiles = splitPostFiles(split.split, muxing ? &run.mux : nullptr);
    files->insert(files->end(), splitFiles.begin(), splitFiles.end());
    return 0;
}

Fetched fetchRecording(Run &run, const ShowRecord &record, int position, int count)
{
    std::string name = displayName(record);
    std::string fsid = record.fsid.value_or("");
    std::string fsids = record.tyStream.value_or("");
    if (fsids.empty()) {
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonNoStream);
        return Fetched::Failed;
    }
    if (!fitsIndexField(fsid) || !fitsIndexField(fsids)) {
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonBadFields);
        return Fetched::Failed;
    }
    DownloadOutcome outcome = downloadWithRetries(run, record, position, count);
    switch (outcome.end) {
    case DownloadEnd::Done:
        break;
    case DownloadEnd::Aborted:
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonAborted);
        return Fetched::Aborted;
    case DownloadEnd::OutputFailed:
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonOutputFailed);
        return Fetched::Stop;
    case DownloadEnd::MayPass: {
        char reason[128];
        std::snprintf(reason, sizeof reason, kFormatReasonGaveUp, run.options.tries);
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), reason);
        return Fetched::Failed;
    }
    case DownloadEnd::Failed:
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonDownloadFailed);
        return Fetched::Failed;
    }

    std::string error;
    if (writeMetadataFile(outcome.finalName, record, &error) != 0) {
        sendLog(run.sink(), kFormatNoMetadata, (outcome.finalName + ".txt").c_str(), error.c_str());
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonOutputFailed);
        return Fetched::Stop;
    }
    const char *splitReason = nullptr;
    run.mux.title = record.title.value_or("");
    run.mux.description = record.description.value_or("");
    run.mux.date = record.date.value_or("");
    bool splitAborted = false;
    std::vector<std::string> files = {outcome.finalName};
    bool splitFailed =
        run.options.split && splitArchived(run, outcome.finalName, &files, &splitReason, &splitAborted) != 0;

    // The .ty is the archive: it goes into the index even when its split did not succeed
    // or was aborted, and a later sync does not split it again.
    IndexEntry entry;
    entry.fsid = fsid;
    entry.fsids = fsids;
    entry.file = outcome.finalName.substr(run.folder.size());
    entry.bytes = outcome.bytes;
    entry.archived = utcTimeText();
    run.index.entries.push_back(entry);
    if (writeArchiveIndex(run.folder, run.index, &error) != 0) {
        sendLog(run.sink(), kFormatIndexUnwritable, (run.folder + kIndexName).c_str(), error.c_str());
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), kReasonOutputFailed);
        return Fetched::Stop;
    }
    if (splitFailed) {
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), splitReason);
        return splitAborted ? Fetched::Aborted : Fetched::Failed;
    }
    // After the index: the command may move the files, and the archive still knows them.
    if (run.options.post != nullptr && runPostProcess(*run.options.post, files, run.sink(), run.options.abort) != 0) {
        sendLog(run.sink(), kFormatNotArchived, name.c_str(), run.aborted() ? kReasonPostAborted : kReasonPostFailed);
        return run.aborted() ? Fetched::Aborted : Fetched::Failed;
    }
    sendLog(run.sink(), kFormatArchived, name.c_str(), entry.file.c_str());
    return Fetched::Archived;
}

int syncLocked(Run &run)
{
    std::string indexPath = run.folder + kIndexName;
    std::string error;
    long damaged = readArchiveIndex(indexPath, &run.index, &error);
    if (damaged < 0) {
        sendLog(run.sink(), kFormatIndexUnreadable, indexPath.c_str(), error.c_str());
        return -1;
    }
    if (damaged > 0) {
        sendLog(run.sink(), kFormatIndexDamaged, indexPath.c_str(), damaged);
        return -1;
    }
    ShowTable table;
    if (fetchListing(run, table) != 0)
        return -1;
    run.result.listed = table.count();

    int toFetch = 0;
    for (const ShowRecord &record : table.records) {
        if (run.index.find(record.fsid.value_or(""), record.tyStream.value_or("")) == nullptr)
            ++toFetch;
    }
    int position = 0;
    for (const ShowRecord &record : table.records) {
        const IndexEntry *entry = run.index.find(record.fsid.value_or(""), record.tyStream.value_or(""));
        if (entry != nullptr) {
            sendLog(run.sink(), kFormatAlreadyArchived, displayName(record).c_str(), entry->file.c_str());
            ++run.result.alreadyArchived;
            continue;
        }
        if (run.aborted()) {
            run.result.aborted = true;
            return -1;
        }
        switch (fetchRecording(run, record, ++position, toFetch)) {
        case Fetched::Archived:
            ++run.result.archived;
            break;
        case Fetched::Failed:
            ++run.result.failed;
            break;
        case Fetched::Aborted:
            ++run.result.failed;
            run.result.aborted = true;
            return -1;
        case Fetched::Stop:
            ++run.result.failed;
            return -1;
        }
    }
    return 0;
}

} // namespace

int runSync(const SyncOptions &options, SyncResult *result)
{
    Run run(options);
    run.mux.format = options.split ? options.mux : kMuxNone;
    run.mux.encode = options.encode;
    run.mux.dropElementary = options.dropElementary;
    run.folder = options.folder;
    if (run.folder.empty())
        run.folder = ".";
    std::error_code error;
    bool folderThere = std::filesystem::is_directory(run.folder, error);
    if (run.folder.back() != '/' && run.folder.back() != kFolderSeparator)
        run.folder += kFolderSeparator;

    int status = -1;
    if (!folderThere) {
        sendLog(options.sink, kFormatNoFolder, options.folder.c_str());
    } else {
        std::string lockPath = run.folder + kLockName;
        bool held = false;
        std::string lockError;
        FileLock *lock = lockFile(lockPath, &held, &lockError);
        if (lock == nullptr && held) {
            sendLog(options.sink, kFormatSyncRunning, options.folder.c_str());
        } else if (lock == nullptr) {
            sendLog(options.sink, kFormatNoLock, lockPath.c_str(), lockError.c_str());
        } else {
            status = syncLocked(run);
            unlockFile(lock);
        }
    }
    if (status != 0 && !run.result.aborted)
        run.result.stopped = true;
    if (run.result.aborted)
        sendLog(options.sink, kTextAborted);
    // What a cut list left out was never seen, so it cannot count as archived.
    sendLog(options.sink, run.result.listCut ? kFormatSyncSummaryCut : kFormatSyncSummary, run.result.listed,
            run.result.archived, run.result.alreadyArchived, run.result.failed);
    if (result != nullptr)
        *result = run.result;
    return status == 0 && run.result.failed == 0 && !run.result.listCut ? 0 : 1;
}
