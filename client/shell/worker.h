// The one worker thread of the program and the record through which the window's thread
// hands it a job.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "demux_options.h"
#include "mux_format.h"
#include "show_record.h"
#include "ui.h"

enum JobCode : int {
    kJobGet = 0,
    kJobIdle = 3,
    kJobStop = 4,
    kJobGetParts = 5,
    kJobProcessFile = 6,
    kJobGetNew = 7, // archive every listed recording the folder does not hold yet
    kJobEnded = -1, // the worker has left its loop
};

// Room for list positions; a Get uses at most kMaxSelectedShows of them.
constexpr int kMaxRecordIndices = 256;

struct WorkerJob {
    UiWindow window = nullptr;
    UiEvent wakeEvent = nullptr;
    std::atomic<int> jobCode{kJobIdle};
    // Set by Abort (and by the program's end) while a job runs: the job stops at its next
    // chunk and keeps its .part files. Cleared when the next job is handed over.
    std::atomic<bool> abort{false};
    int recordIndices[kMaxRecordIndices] = {};
    int recordCount = 0;
    std::string address;
    std::string downloadFolder; // ends with a path separator
    std::string jobText;        // Get Parts: the chosen fsids; Process File: the path
    std::string postCommand;    // run after each finished recording; empty: none
    // The job's own copies of its records, taken when it was handed over: a refresh or a
    // delete may empty the table while the download runs.
    std::vector<ShowRecord> records;
};

// Written by the window's thread only while no job runs, then handed over by the event.
extern WorkerJob workerJob;

// The split settings of the Options menu, which every job's splits read at each use.
extern DemuxOptions demuxOptions;

// The DownloadMode the next Get or Get Parts job runs in; the window's thread writes it, a
// job reads it once when it starts.
extern std::atomic<int> downloadMode;
// The format the next job muxes into (the Options item); written and read as downloadMode is.
extern std::atomic<MuxFormat> muxFormat;
// Encode to H.264 (.mp4) after splitting, in place of the mux (the Options item); the same.
extern std::atomic<bool> encodeH264;

// The Post Process command of the Options menu (and Quillon.ini); empty: none. The window's
// thread alone uses it: each job gets its copy when it is handed over.
extern std::string postProcessCommand;

// Creates the event and starts the worker, idle. 0, or -1 when either failed.
int startWorker(UiWindow window);
// Asks the worker to stop, aborting its job if one runs, and sleeps 25 ms.
void stopWorker();
// At program end: aborts a job in progress and gives it a moment to stop at its next chunk;
// a download that still hangs on a silent server is then cut by shutting its connection.
// Waits for the worker to end (outputs closed, .part files kept), at most kCloseWaitMs after
// the grace, and releases it and its event. A worker still blocked then (outside any
// connection) is left to the program's end; once unblocked it ends its job and itself
// without the event. 0 when the worker ended, -1 when it was left running.
int finishWorker();

// How long stopWorker gives an idle worker to end.
constexpr int kStopWaitMs = 25;
// How long the program's end waits for an aborted job before it shuts its connections.
constexpr int kAbortGraceMs = 1000;
// How long after that it waits for the worker before it ends without it.
constexpr int kCloseWaitMs = 5000;
