#include "part_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "download.h"
#include "file_system.h"
#include "local_file.h"
#include "ty_chunk.h"

namespace {

constexpr char kCompanionHead[] = "quillon part\nfsids\t";
// Names tried for a .part before giving up: each one taken by someone else's file.
constexpr int kMaxPartNames = 10000;

std::string numberedName(const std::string &baseName, int n, const std::string &extension)
{
    return n == 0 ? baseName + extension : baseName + "-" + std::to_string(n) + extension;
}

// The companion's bytes, at most kMaxCompanionBytes; false when it cannot be read.
bool readCompanion(const std::string &name, std::string *text)
{
    std::FILE *file = std::fopen(name.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[kMaxCompanionBytes];
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    text->assign(buffer, n);
    return ok;
}

int writeCompanion(const std::string &name, const std::string &fsids, bool *nameTaken, std::string *error)
{
    std::FILE *file = createNewFile(name, nameTaken, error);
    if (file == nullptr)
        return -1;
    if (writeWholeAndClose(file, companionText(fsids), error) != 0) {
        std::remove(name.c_str());
        return -1;
    }
    return 0;
}

// Opens our .part (made empty when missing) for appending after its last whole chunk.
int openOurPart(TyPart *part, std::string *error)
{
    std::error_code failure;
    uint64_t size = 0;
    bool there = nameTaken(part->partName);
    if (there) {
        size = std::filesystem::file_size(part->partName, failure);
        if (failure) {
            *error = failure.message();
            return -1;
        }
    }
    uint64_t whole = size / kTyChunkSize * kTyChunkSize;
    if (whole != size || !there) {
        // A piece of a chunk is what a kill in the middle of a write leaves.
        std::FILE *make = std::fopen(part->partName.c_str(), "ab");
        if (make == nullptr || std::fclose(make) != 0) {
            *error = std::strerror(errno);
            return -1;
        }
        std::filesystem::resize_file(part->partName, whole, failure);
        if (failure) {
            *error = failure.message();
            return -1;
        }
    }
    part->file = std::fopen(part->partName.c_str(), "ab");
    if (part->file == nullptr) {
        *error = std::strerror(errno);
        return -1;
    }
    std::setvbuf(part->file, nullptr, _IONBF, 0);
    part->offset = whole;
    return 0;
}

// The first stem ("base", "base-1", ...) for which every name with these extensions is free.
std::string freeStem(const std::string &baseName, const char *const *extensions, size_t count)
{
    for (int n = 0;; ++n) {
        std::string stem = numberedName(baseName, n, "");
        bool free = true;
        for (size_t i = 0; i < count && free; ++i)
            free = !nameTaken(stem + extensions[i]);
        if (free)
            return stem;
    }
}

} // namespace

std::string companionText(const std::string &fsids)
{
    return kCompanionHead + fsids + "\n";
}

bool companionMatches(const char *text, size_t length, const std::string &fsids)
{
    std::string expected = companionText(fsids);
    return length == expected.size() && std::memcmp(text, expected.data(), length) == 0;
}

int claimTyPart(const std::string &baseName, const std::string &fsids, TyPart *part, std::string *error)
{
    for (int n = 0; n < kMaxPartNames; ++n) {
        part->partName = numberedName(baseName, n, std::string(".ty") + kPartSuffix);
        part->companionName = part->partName + kCompanionSuffix;
        bool partThere = nameTaken(part->partName);
        bool companionThere = nameTaken(part->companionName);
        if (companionThere) {
            std::string text;
            if (readCompanion(part->companionName, &text) && companionMatches(text.data(), text.size(), fsids))
                return openOurPart(part, error);
            continue; // another recording's, or not ours at all
        }
        if (partThere)
            continue; // a .part this client did not make
        bool taken = false;
        if (writeCompanion(part->companionName, fsids, &taken, error) != 0) {
            if (taken)
                continue; // made meanwhile by someone else
            return -1;
        }
        // Exclusive, so that a .part made meanwhile by someone else is never touched.
        part->file = createNewFile(part->partName, &taken, error);
        if (part->file == nullptr) {
            std::remove(part->companionName.c_str());
            if (taken)
                continue;
            return -1;
        }
        std::setvbuf(part->file, nullptr, _IONBF, 0);
        part->offset = 0;
        return 0;
    }
    *error = "every name for the .part is taken";
    return -1;
}

int restartTyPart(TyPart *part, std::string *error)
{
    if (part->file != nullptr)
        std::fclose(part->file);
    part->file = std::fopen(part->partName.c_str(), "wb");
    if (part->file == nullptr) {
        *error = std::strerror(errno);
        return -1;
    }
    std::setvbuf(part->file, nullptr, _IONBF, 0);
    part->offset = 0;
    return 0;
}

int finishTyPart(TyPart *part, const std::string &baseName, std::string *finalName, std::string *error)
{
    // A finished name means a whole file, also after the power fails.
    bool ok = flushToDisk(part->file) == 0;
    if (!ok)
        *error = std::strerror(errno);
    if (std::fclose(part->file) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    part->file = nullptr;
    if (!ok)
        return -1;
    for (int n = 0; n < kMaxPartNames; ++n) {
        std::string name = numberedName(baseName, n, ".ty");
        if (nameTaken(name))
            continue;
        bool taken = false;
        if (renameToFreeName(part->partName, name, &taken, error) == 0) {
            std::remove(part->companionName.c_str());
            *finalName = name;
            return 0;
        }
        if (!taken)
            return -1;
    }
    *error = "every name for the .ty is taken";
    return -1;
}

SplitNames splitPartNames(const std::string &baseName)
{
    static const char *const kParts[] = {".m2v.part", ".m2a.part", ".txt.part"};
    std::string stem = freeStem(baseName, kParts, 3);
    return SplitNames{stem + kParts[0], stem + kParts[1], stem + kParts[2]};
}

int renameSplitParts(const SplitNames &parts, const std::string &baseName, SplitNames *finals, std::string *failedName,
                     std::string *error, const std::string &madeExtension)
{
    // The muxed file of an earlier recording may stay where its streams went (a library that
    // keeps only the playable file): the muxing would refuse to replace it.
    const char *const kFinals[] = {".m2v", ".m2a", ".txt", madeExtension.c_str()};
    const std::string *from[] = {&parts.video, &parts.audio, &parts.text};
    size_t count = nameTaken(parts.text) ? 3 : 2;
    for (int attempt = 0; attempt < kMaxPartNames; ++attempt) {
        std::string stem = freeStem(baseName, kFinals, madeExtension.empty() ? 3 : 4);
        std::string to[] = {stem + kFinals[0], stem + kFinals[1], stem + kFinals[2]};
        bool raced = false;
        for (size_t i = 0; i < count; ++i) {
            bool taken = false;
            if (renameToFreeName(*from[i], to[i], &taken, error) == 0)
                continue;
            if (taken && i == 0) {
                raced = true; // made meanwhile by someone else: the next free stem
                break;
            }
            *failedName = *from[i];
            return -1;
        }
        if (raced)
            continue;
        *finals = SplitNames{to[0], to[1], count == 3 ? to[2] : std::string()};
        return 0;
    }
    *failedName = parts.video;
    *error = "every name for the outputs is taken";
    return -1;
}
