// Downloading one recording with TYSTREAM: stored as received in a .ty file (TyStream
// mode) or split chunk by chunk into .m2v / .m2a / .txt (VSplit mode). Runs on the worker;
// everything it reports goes to the job's LogSink.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "file_name_rules.h"
#include "show_record.h"

class LogSink;
struct DemuxOptions;
struct MuxSession;
struct PostSession;

enum DownloadMode { VSplit = 0, TyStream = 1 };

// How a download ended, for callers that go on by themselves (the archive's retries).
enum class DownloadEnd {
    Done,         // stored to the stream's end under its final name
    MayPass,      // the connection failed, broke off, fell silent or brought nothing: try again
    OutputFailed, // an output could not be made or written (a full disk): trying again is no use
    Failed,       // anything else: no stream list, a server that answered a resume wrongly, a split given up
    Aborted,      // the job's abort flag was seen
};

struct DownloadOutcome {
    DownloadEnd end = DownloadEnd::Failed;
    std::string finalName;  // TyStream, when done: the .ty
    uint64_t bytes = 0;     // TyStream: the bytes now in the .ty (or its .part)
    uint64_t resumedAt = 0; // TyStream: where the stream was continued from (0: from the start)
    uint64_t received = 0;  // stream bytes received by this download
    bool oldServer = false; // the server did not know the resume request
};

// What one download needs besides its record, copied when the job starts so that the
// window may change its fields meanwhile.
struct DownloadJob {
    LogSink *sink = nullptr;
    DownloadMode mode = TyStream;
    std::string address;
    std::string downloadFolder;          // ends with a path separator (or is empty)
    std::optional<std::string> fsidList; // Get Parts: the chosen fsids; Get: unset
    MuxSession *mux = nullptr;           // VSplit: the job's muxing step after each split, if any
    // The user's command after each recording stored (split, muxed) to its end, if any.
    const PostSession *post = nullptr;
    // VSplit: the split's settings, the caller's, read at each use; the defaults when unset.
    const DemuxOptions *demuxOptions = nullptr;
    // Set by another thread to stop at the next chunk; the .part files stay, resumable.
    const std::atomic<bool> *abort = nullptr;
    // Called after each whole chunk stored with the bytes now in the output (TyStream: the
    // .part); in place of the status line's "looping total" when given.
    std::function<void(uint64_t stored)> progress;
};

// Downloads one recording in the job's mode; only this recording ends on a problem, and
// every problem is logged. 0 when the stream was received and stored to its end, -1 when
// the record names no stream, the connection or the outputs failed, or the stream ended
// empty, torn in a chunk, by a reset or by the server's silence, or (when asked for) the
// muxing or the Post Process failed.
// TyStream downloads continue the .part this client left for the same fsid list; every
// download writes under .part names and takes its final name only when it succeeded.
int downloadRecording(const ShowRecord &record, const DownloadJob &job, DownloadOutcome *outcome = nullptr);

// The timing line that ends a download.
void logDiffTime(LogSink *sink, uint32_t elapsedMs);

// Base name of the outputs: the folder followed by "Title-EpisodeTitle" (or "Title"),
// with every character that would lead out of the folder or make a bad file name
// replaced by '-', fitted by fitOutputName.
std::string outputBaseName(const ShowRecord &record, const std::string &folder, DownloadMode mode);

// Longest name part of an output, in bytes, before its "-N" and extension: well inside
// the 255 bytes that file systems allow for a name.
constexpr size_t kMaxOutputNameBytes = 200;

// Makes a cleaned name fit for a file of its own: leading dots (a hidden file) become
// '-', and a name longer than kMaxOutputNameBytes is cut at a UTF-8 character boundary.
void fitOutputName(std::string &name);

// The same replacement on a bare name. windowsRules also replaces what Windows refuses
// in a file name (and defuses its device names); the build's platform picks the default,
// kWindowsNameRules.
void cleanOutputName(std::string &name, DownloadMode mode, bool windowsRules);

// Creates "base.ty", or "base-N.ty" with the first N from 1 whose name is free, empty and
// for binary writing. The file, or nullptr (reported on standard output). chosenName
// receives the name used.
std::FILE *openTyFile(const char *baseName, std::string *chosenName = nullptr);

// Whether a file (or a link, even a dangling one) of that name exists.
bool nameTaken(const std::string &name);
