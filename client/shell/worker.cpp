#include "worker.h"

#include <optional>

#include "archive_sync.h"
#include "connection.h"
#include "download.h"
#include "local_file.h"
#include "log_sink.h"
#include "mux_job.h"
#include "net_messages.h"
#include "post_process.h"
#include "window_sink.h"

WorkerJob workerJob;
DemuxOptions demuxOptions;
std::atomic<int> downloadMode{TyStream};
std::atomic<MuxFormat> muxFormat{kMuxNone};
std::atomic<bool> encodeH264{false};
std::string postProcessCommand;

namespace {

UiThread workerThread = nullptr;
// How often the program's end shuts the connections again while the worker finishes.
constexpr int kFinishPollMs = 20;

bool aborted(const WorkerJob &job)
{
    return job.abort.load();
}

// The Options items as one job's muxing step: the encode, when on, makes the .mp4 in place
// of the .mpg.
MuxSession jobMuxSession()
{
    MuxSession mux;
    mux.format = muxFormat.load();
    if (encodeH264.load()) {
        mux.format = kMuxMp4;
        mux.encode.codec = kEncodeH264;
    }
    return mux;
}

// Get New: the archive run over the folder, in the window's mode; it reports its own
// abort, and its progress in the status line.
void runGetNew(const WorkerJob &job, const PostSession &post, LogSink *sink)
{
    SyncOptions sync;
    sync.sink = sink;
    sync.address = job.address;
    sync.folder = job.downloadFolder;
    sync.split = downloadMode.load() == VSplit;
    // Muxing follows a split, as after a VSplit Get.
    const MuxSession mux = jobMuxSession();
    sync.mux = sync.split ? mux.format : kMuxNone;
    sync.encode = mux.encode;
    sync.demuxOptions = &demuxOptions;
    sync.abort = &job.abort;
    sync.post = &post;
    runSync(sync);
}

void runJob(const WorkerJob &job, int code, LogSink *sink)
{
    PostSession post;
    post.command = job.postCommand;
    if (code == kJobGetNew) {
        runGetNew(job, post, sink);
        return;
    }
    // The mux and encode settings, like the mode, hold for the whole job.
    MuxSession mux = jobMuxSession();
    bool cutShort = false; // by the Abort
    if (code == kJobProcessFile) {
        LocalFileResult split;
        processLocalFile(job.jobText.c_str(), sink, demuxOptions, &split, nullptr, &job.abort);
        // Only a whole split is muxed, as a download's is, and only a finished one
        // post-processed. An Abort after the split's end cuts only a muxing or a Post
        // Process still to come: a split that said it was done was.
        bool muxDue = split.whole() && mux.format != kMuxNone;
        bool finished = split.whole() && !aborted(job) && muxSplitOutputs(split.split, mux, sink) == 0;
        bool postCut =
            finished && runPostProcess(post, splitPostFiles(split.split, &mux), sink, &job.abort) != 0 && aborted(job);
        cutShort = split.aborted || (muxDue && aborted(job)) || postCut;
    } else {
        DownloadJob download;
        download.sink = sink;
        download.mode = static_cast<DownloadMode>(downloadMode.load());
        download.address = job.address;
        download.downloadFolder = job.downloadFolder;
        if (code == kJobGetParts)
            download.fsidList = job.jobText;
        download.mux = &mux;
        download.post = &post;
        download.demuxOptions = &demuxOptions;
        download.abort = &job.abort;
        for (const ShowRecord &record : job.records) {
            if (aborted(job))
                break;
            downloadRecording(record, download);
        }
        cutShort = aborted(job);
    }
    if (cutShort)
        sendLog(sink, kTextAborted);
}

void workerLoop(void *argument)
{
    WorkerJob &job = *static_cast<WorkerJob *>(argument);
    WindowLogSink sink(job.window);
    for (;;) {
        if (uiWaitEvent(job.wakeEvent) != 0)
            break;
        int code = job.jobCode.load();
        if (code == kJobStop)
            break;
        if (code != kJobGet && code != kJobGetParts && code != kJobProcessFile && code != kJobGetNew)
            continue;
        runJob(job, code, &sink);
        uiSendMessage(job.window, kMsgJobDone, 0, 0);
        // Asked to stop during the job: the program's end may have stopped waiting for
        // this worker and closed the event already.
        if (job.jobCode.load() == kJobStop)
            break;
    }
    job.jobCode = kJobEnded;
}

// Aborts the job in hand, if any, and tells the worker to leave its loop; an ended worker
// keeps kJobEnded.
void requestStop()
{
    workerJob.abort = true;
    int code = workerJob.jobCode.load();
    while (code != kJobEnded && !workerJob.jobCode.compare_exchange_weak(code, kJobStop)) {
    }
    uiSetEvent(workerJob.wakeEvent);
}

} // namespace

int startWorker(UiWindow window)
{
    workerJob.window = window;
    workerJob.wakeEvent = uiCreateEvent();
    resumeMuxing();
    workerJob.jobCode = kJobIdle;
    if (workerJob.wakeEvent == nullptr)
        return -1;
    workerThread = uiStartThread(workerLoop, &workerJob);
    return workerThread != nullptr ? 0 : -1;
}

void stopWorker()
{
    requestStop();
    uiSleep(kStopWaitMs);
}

int finishWorker()
{
    bool ended = true;
    if (workerThread != nullptr) {
        requestStop();
        // A running ffmpeg is ended too; the worker, its owner, reaps it.
        stopMuxing();
        // The abort keeps every whole chunk in the .part files; only a download that no
        // chunk reaches any more is cut.
        ended = uiWaitThread(workerThread, kAbortGraceMs) == 0;
        // A worker blocked outside any connection (a pipe whose writer stalls) would keep
        // the program from ever ending: after a bounded wait it ends without the worker,
        // whose .part files hold every chunk written so far.
        for (int polls = kCloseWaitMs / kFinishPollMs; !ended && polls > 0; --polls) {
            closeOpenConnections();
            ended = uiWaitThread(workerThread, kFinishPollMs) == 0;
        }
        uiReleaseThread(workerThread);
        workerThread = nullptr;
    }
    uiCloseEvent(workerJob.wakeEvent);
    workerJob.wakeEvent = nullptr;
    return ended ? 0 : -1;
}
