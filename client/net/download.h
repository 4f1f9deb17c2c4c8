// Downloading one recording with TYSTREAM: stored as received in a .ty file (TyStream
// mode) or split chunk by chunk into .m2v / .m2a / .txt (VSplit mode). Runs on the worker;
// everything it reports goes to the job's LogSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "file_name_rules.h"
#include "show_record.h"

class LogSink;
struct DemuxOptions;
struct MuxSession;

enum DownloadMode { VSplit = 0, TyStream = 1 };

// What one download needs besides its record, copied when the job starts so that the
// window may change its fields meanwhile.
struct DownloadJob {
    LogSink *sink = nullptr;
    DownloadMode mode = TyStream;
    std::string address;
    std::string downloadFolder;          // ends with a path separator (or is empty)
    std::optional<std::string> fsidList; // Get Parts: the chosen fsids; Get: unset
    MuxSession *mux = nullptr;           // VSplit: the job's muxing step after each split, if any
    // VSplit: the split's settings, the caller's, read at each use; the defaults when unset.
    const DemuxOptions *demuxOptions = nullptr;
};

// Downloads one recording in the job's mode; only this recording ends on a problem, and
// every problem is logged. 0 when the stream was received and stored to its end, -1 when
// the record names no stream, the connection or the outputs failed, or the stream ended
// empty, torn in a chunk, by a reset or by the server's silence, or (when asked for) the
// muxing failed.
int downloadRecording(const ShowRecord &record, const DownloadJob &job);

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
