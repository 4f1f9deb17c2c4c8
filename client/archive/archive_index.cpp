#include "archive_index.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_system.h"

namespace {

constexpr size_t kFieldCount = 5;

// A size: decimal digits only, within 64 bits.
bool parseBytes(const std::string &text, uint64_t *value)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

std::vector<std::string> splitFields(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

const IndexEntry *ArchiveIndex::find(const std::string &fsid, const std::string &fsids) const
{
    for (const IndexEntry &entry : entries) {
        if (entry.fsid == fsid && entry.fsids == fsids)
            return &entry;
    }
    return nullptr;
}

bool fitsIndexField(const std::string &text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

long parseArchiveIndex(const char *text, size_t length, ArchiveIndex *index)
{
    index->entries.clear();
    size_t at = 0;
    long lineNumber = 0;
    while (at < length) {
        const char *end = static_cast<const char *>(std::memchr(text + at, '\n', length - at));
        size_t lineEnd = end != nullptr ? static_cast<size_t>(end - text) : length;
        std::string line(text + at, lineEnd - at);
        at = lineEnd + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kIndexHeader)
                return 1;
            continue;
        }
        std::vector<std::string> fields = splitFields(line);
        IndexEntry entry;
        if (fields.size() != kFieldCount || !parseBytes(fields[3], &entry.bytes))
            return lineNumber;
        entry.fsid = fields[0];
        entry.fsids = fields[1];
        entry.file = fields[2];
        entry.archived = fields[4];
        index->entries.push_back(entry);
    }
    // Not even a header: an empty file is no index of ours.
    return lineNumber == 0 ? 1 : 0;
}

std::string formatArchiveIndex(const ArchiveIndex &index)
{
    std::string text = std::string(kIndexHeader) + "\n";
    for (const IndexEntry &e : index.entries)
        text += e.fsid + "\t" + e.fsids + "\t" + e.file + "\t" + std::to_string(e.bytes) + "\t" + e.archived + "\n";
    return text;
}

long readArchiveIndex(const std::string &path, ArchiveIndex *index, std::string *error)
{
    index->entries.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            return 0;
        *error = std::strerror(errno);
        return -1;
    }
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    int savedErrno = errno;
    std::fclose(file);
    if (failed) {
        *error = std::strerror(savedErrno);
        return -1;
    }
    return parseArchiveIndex(text.data(), text.size(), index);
}

int writeArchiveIndex(const std::string &folder, const ArchiveIndex &index, std::string *error)
{
    std::string temp = folder + kIndexTempName;
    // A temporary file left by a run that was killed is ours to replace.
    std::FILE *file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return -1;
    }
    if (writeWholeAndClose(file, formatArchiveIndex(index), error) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return replaceFile(temp, folder + kIndexName, error);
}
