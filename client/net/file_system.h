// The file operations that a download and the archive need beyond what the C++ library
// offers alike everywhere: a file created only if its name is free, a rename that never
// replaces, a rename that does, a flush to the disk, a lock held by the process, and the
// UTC clock. POSIX in file_system_posix.cpp, Win32 in file_system_win32.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Creates path for binary writing only if no file of that name exists. The file, or nullptr
// with *nameTaken set when the name exists (otherwise the system's text in *error).
std::FILE *createNewFile(const std::string &path, bool *nameTaken, std::string *error);

// Renames from to a name that must be free: an existing `to` is never replaced. 0 when done;
// -1 with *nameTaken set when `to` exists, else with the system's text in *error.
int renameToFreeName(const std::string &from, const std::string &to, bool *nameTaken, std::string *error);

// Renames from over to, replacing it in one step. 0 when done, -1 with the system's text.
int replaceFile(const std::string &from, const std::string &to, std::string *error);

// Writes what file buffers and what the system holds of it to the disk. 0, or -1.
int flushToDisk(std::FILE *file);

// Writes text into file, puts it on the disk and closes the file (always). 0 when all of it
// went; -1 with the system's text in *error.
int writeWholeAndClose(std::FILE *file, const std::string &text, std::string *error);

// A lock on a file that the process holds until it releases it or ends (also by a kill).
struct FileLock;
// Creates path when missing and locks it without waiting. The lock, or nullptr with *held
// set when another process holds it (otherwise the system's text in *error).
FileLock *lockFile(const std::string &path, bool *held, std::string *error);
void unlockFile(FileLock *lock);

// Now, in UTC: "YYYY-MM-DDTHH:MM:SSZ".
std::string utcTimeText();
