// Work in progress of a TyStream download: "NAME.ty.part", and beside it the companion
// "NAME.ty.part.info" that says this client made that .part, and for which fsid list. The
// companion is written before the first byte goes into the .part, so a .part without one
// is never ours; a later download of the same fsid list continues our .part from its last
// whole chunk, and any other .part is left exactly as it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr char kPartSuffix[] = ".part";
constexpr char kCompanionSuffix[] = ".info";
// Longest companion file read: ours are a few lines.
constexpr size_t kMaxCompanionBytes = 4096;

// The companion's text for a .part of this fsid list.
std::string companionText(const std::string &fsids);
// Whether text (the companion's bytes) is ours and names exactly this fsid list.
bool companionMatches(const char *text, size_t length, const std::string &fsids);

struct TyPart {
    std::FILE *file = nullptr; // open to append at offset
    std::string partName;
    std::string companionName;
    uint64_t offset = 0; // whole chunks already in the .part
};

// Finds the .part this client left for the fsid list under "base.ty.part" or "base-N.ty.part",
// cut back to its whole chunks, or else claims the first free such name (companion first).
// 0 with part filled; -1 with the system's text in *error when no .part could be made.
int claimTyPart(const std::string &baseName, const std::string &fsids, TyPart *part, std::string *error);

// Empties the .part (ours) for a download that starts again from the beginning. 0, or -1.
int restartTyPart(TyPart *part, std::string *error);

// The whole .part goes to disk, is closed and renamed to the first free "base.ty" or
// "base-N.ty"; its companion is removed. 0 with the name in *finalName; -1 with *error (the
// .part and its companion stay).
int finishTyPart(TyPart *part, const std::string &baseName, std::string *finalName, std::string *error);

struct SplitNames;

// The .part names of a split's outputs ("stem.m2v.part", ".m2a.part", ".txt.part") under the
// first stem, "base" or "base-N", for which all three are free.
SplitNames splitPartNames(const std::string &baseName);

// Renames a split's .part outputs (the .txt only when it exists) to the first stem whose
// .m2v, .m2a and .txt are all free, and the name the muxing will make of it, stem plus
// madeExtension, when one is given; an existing file is never replaced. 0 with the names in
// *finals; -1 with the .part that could not be renamed in *failedName and the system's text.
int renameSplitParts(const SplitNames &parts, const std::string &baseName, SplitNames *finals, std::string *failedName,
                     std::string *error, const std::string &madeExtension = std::string());
