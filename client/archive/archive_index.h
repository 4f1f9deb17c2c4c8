// The archive index, quillon-archive.tsv in the sync folder: UTF-8, LF line ends, a header
// line, then one tab-separated line per archived recording: its FSID, its fsid list (as
// listed), the .ty file's name relative to the folder, its size in bytes and when it was
// archived (UTC, "YYYY-MM-DDTHH:MM:SSZ"). A recording is its FSID and fsid list together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr char kIndexName[] = "quillon-archive.tsv";
constexpr char kIndexTempName[] = "quillon-archive.tsv.tmp";
constexpr char kLockName[] = "quillon-archive.lock";
constexpr char kIndexHeader[] = "fsid\tfsids\tfile\tbytes\tarchived";

struct IndexEntry {
    std::string fsid;
    std::string fsids;
    std::string file;
    uint64_t bytes = 0;
    std::string archived;
};

struct ArchiveIndex {
    std::vector<IndexEntry> entries;

    // The entry of this recording, or nullptr.
    const IndexEntry *find(const std::string &fsid, const std::string &fsids) const;
};

// Whether a text can stand in a field: no tab, no line end.
bool fitsIndexField(const std::string &text);

// Reads the index text. 0 with *index filled, or the number (from 1) of the first damaged
// line: a wrong header, a wrong field count, a size that is not a decimal number. Reads only
// text[0..length).
long parseArchiveIndex(const char *text, size_t length, ArchiveIndex *index);

std::string formatArchiveIndex(const ArchiveIndex &index);

// Reads path. 0 when read (a missing index is an empty one); the damaged line's number
// (above 0); -1 when it cannot be read, with the system's text in *error.
long readArchiveIndex(const std::string &path, ArchiveIndex *index, std::string *error);

// Writes the index to the temporary file in folder (a path ending with a separator), puts it
// on the disk, and renames it over the index: a kill at any moment leaves the old index or
// the new one. 0, or -1 with the system's text.
int writeArchiveIndex(const std::string &folder, const ArchiveIndex &index, std::string *error);
