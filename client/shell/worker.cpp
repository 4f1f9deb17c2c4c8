/*
 * Runs the Get, Get Parts and Process File jobs one at a time on a second thread. The window's
 * thread fills workerJob and sets the event; the loop wakes, reads the code, runs the job and
 * reports its end by a message. jobCode also carries the stop request, checked between recordings,
 * and the sign that the loop has ended. startWorker comes first and finishWorker last.
 */
#include "worker.h"

#include <optional>

#include "connection.h"
#include "download.h"
#include "local_file.h"
#include "mux_job.h"
#include "window_sink.h"

WorkerJob workerJob;
DemuxOptions demuxOptions;
std::atomic<int> downloadMode{TyStream};
std::atomic<MuxFormat> muxFormat{kMuxNone};

namespace {

UiThread workerThread = nullptr;
// How often the program's end shuts the connections again while the worker finishes.
constexpr int kFinishPollMs = 20;

bool stopRequested(const WorkerJob &job)
{
    return job.jobCode.load() == kJobStop;
}

void runJob(const WorkerJob &job, int code, LogSink *sink)
{
    // The mux setting, like the mode, holds for the whole job.
    MuxSession mux;
    mux.format = muxFormat.load();
    if (code == kJobProcessFile) {
        LocalFileResult split;
        processLocalFile(job.jobText.c_str(), sink, demuxOptions, &split);
        // Only a whole split is muxed, as a download's is.
        if (split.whole() && !stopRequested(job))
            muxSplitOutputs(split.split, mux, sink);
        return;
    }
    DownloadJob download;
    download.sink = sink;
    download.mode = static_cast<DownloadMode>(downloadMode.load());
    download.address = job.address;
    download.downloadFolder = job.downloadFolder;
    if (code == kJobGetParts)
        download.fsidList = job.jobText;
    download.mux = &mux;
    download.demuxOptions = &demuxOptions;
    for (const ShowRecord &record : job.records) {
        // Closing the window ends the job after the download in hand.
        if (stopRequested(job))
            break;
        downloadRecording(record, download);
    }
}

void workerLoop(void *argument)
{
    WorkerJob &job = *static_cast<WorkerJob *>(argument);
    WindowLogSink sink(job.window);
    while (job.running.load() != 0) {
        if (uiWaitEvent(job.wakeEvent) != 0)
            break;
        int code = job.jobCode.load();
        if (code == kJobStop)
            break;
        // A wake with another code, such as kJobIdle, starts nothing and the loop waits again.
        if (code != kJobGet && code != kJobGetParts && code != kJobProcessFile)
            continue;
        runJob(job, code, &sink);
        uiSendMessage(job.window, kMsgJobDone, 0, 0);
    }
    // Stored last, whichever way the loop was left; the stop requests look for it.
    job.jobCode = kJobEnded;
}

} // namespace

int startWorker(UiWindow window)
{
    workerJob.window = window;
    workerJob.wakeEvent = uiCreateEvent();
    resumeMuxing();
    workerJob.running = 1;
    // The flag and the code are set before the thread starts: with running still 0 the loop would
    // end at once.
    workerJob.jobCode = kJobIdle;
    if (workerJob.wakeEvent == nullptr)
        return -1;
    workerThread = uiStartThread(workerLoop, &workerJob);
    return workerThread != nullptr ? 0 : -1;
}

void stopWorker()
{
    int code = workerJob.jobCode.load();
    // A failed exchange reloads code, so this ends with kJobStop stored or kJobEnded seen, which
    // is left in place. Replacing the code in mid-job does not alter the job's kind, because
    // runJob works from its own copy.
    while (code != kJobEnded && !workerJob.jobCode.compare_exchange_weak(code, kJobStop)) {
    }
    uiSetEvent(workerJob.wakeEvent);
    uiSleep(kStopWaitMs);
}

void finishWorker()
{
    if (workerThread != nullptr) {
        int code = workerJob.jobCode.load();
        while (code != kJobEnded && !workerJob.jobCode.compare_exchange_weak(code, kJobStop)) {
        }
        uiSetEvent(workerJob.wakeEvent);
        // A running ffmpeg is ended too; the worker, its owner, reaps it.
        stopMuxing();
        // Repeated on each timeout, since the worker may open another connection after one pass.
        while (uiWaitThread(workerThread, kFinishPollMs) != 0)
            closeOpenConnections();
        uiReleaseThread(workerThread);
        workerThread = nullptr;
    }
    // Closed only after the thread has ended, because the loop waits on this event.
    uiCloseEvent(workerJob.wakeEvent);
    workerJob.wakeEvent = nullptr;
}
