// Large-file calls on 32-bit hosts too: nftw's stat of a test's sparse image beyond
// 2 GiB fails otherwise, and the walk stops with the folder left behind.
#define _FILE_OFFSET_BITS 64

#include "support/temp_dir.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace quillontest {

namespace {

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// The folder made. Without it a test would put its "/name" files in the root: one that
// cannot be made stops the program here.
std::string makeFolder(const std::string &prefix)
{
    const char *base = ::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ::fprintf(stderr, "test support: cannot make the folder %s: %s\n", pattern.c_str(), ::strerror(errno));
        ::abort();
    }
    return std::string(buffer.data());
}

} // namespace

TempDir::TempDir(const std::string &prefix) : path_(makeFolder(prefix)) {}

TempDir::~TempDir()
{
    removeTree(path_);
}

std::string makeTempDir(const std::string &prefix)
{
    return makeFolder(prefix);
}

void removeTree(const std::string &path)
{
    if (!path.empty())
        ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace quillontest
