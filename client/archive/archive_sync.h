// Archiving a whole TiVo into one folder: every listed recording that the folder's index
// does not hold yet is downloaded as a .ty (resuming its own .part), optionally split and
// muxed, described in FILE.ty.txt, and added to the index. quillon-cli sync and the
// window's Get New job both run it; it runs on the calling thread until done or aborted.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "encode_settings.h"
#include "mux_format.h"

class LogSink;
struct DemuxOptions;
struct PostSession;

// Tries per recording after failures that may pass (the connection lost, reset, silent or
// empty), and the wait between them: 2 s, doubling up to 60 s.
// A macro as well, so that usage texts can name it.
#define QUILLON_DEFAULT_SYNC_TRIES 5
constexpr int kDefaultSyncTries = QUILLON_DEFAULT_SYNC_TRIES;
constexpr int kMaxSyncTries = 1000;
constexpr int kFirstRetryWaitMs = 2000;
constexpr int kLongestRetryWaitMs = 60000;

// Where a sync stands, for a status line "Recording i of n: p%".
struct SyncProgress {
    int recording = 0;  // 1-based position among the recordings this run fetches
    int recordings = 0; // how many this run fetches
    int percent = -1;   // of this recording's .ty, from the listing's size; -1 when unknown
};

struct SyncOptions {
    LogSink *sink = nullptr; // every log line; the status line too unless progress is set
    std::string address;
    std::string folder;          // the archive; it must exist
    bool split = false;          // then split each new .ty locally into .m2v and .m2a
    MuxFormat mux = kMuxNone;    // with split: also make the playable file
    EncodeSettings encode;       // with mux: encode the video rather than copy it
    bool dropElementary = false; // with mux: remove the .m2v and .m2a once the file passed its check
    int tries = kDefaultSyncTries;
    // The split's settings (verbose level, .txt); the defaults when unset. Read at each use.
    const DemuxOptions *demuxOptions = nullptr;
    // The user's command after each recording archived (split, muxed), if any.
    const PostSession *post = nullptr;
    // Called at each chunk and between recordings; when unset, the sink's status line gets
    // "Recording i of n: p%".
    std::function<void(const SyncProgress &)> progress;
    // Set by another thread: the run stops at the next chunk (or wait), keeps the .part
    // files, logs "Aborted." and returns.
    const std::atomic<bool> *abort = nullptr;
};

struct SyncResult {
    int listed = 0;          // recordings in the listing
    int archived = 0;        // newly archived by this run
    int alreadyArchived = 0; // found in the index
    int failed = 0;          // tried and not archived (or archived but not split or muxed)
    bool stopped = false;    // the run ended early: locked, damaged index, full disk, no output
    bool aborted = false;
    // The listing was cut at its limits: only the recordings before the cut were seen.
    bool listCut = false;
};

// Runs one sync of options.folder. 0 when the listing came whole and every listed recording
// is archived, 1 otherwise (the exit status of quillon-cli sync). Every problem is logged
// through options.sink.
int runSync(const SyncOptions &options, SyncResult *result = nullptr);
