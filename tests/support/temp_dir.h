// A fresh folder under the temporary directory ($TMPDIR, else /tmp) for one test's files,
// removed with everything in it when the object goes.
#pragma once

#include <string>

namespace quillontest {

class TempDir {
public:
    // The folder's name starts with prefix. One that cannot be made ends the program
    // (abort, with the reason on stderr).
    explicit TempDir(const std::string &prefix = "quillon-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fresh folder as TempDir makes it (a failure ends the program the same way), for a
// fixture that removes it itself with removeTree.
std::string makeTempDir(const std::string &prefix = "quillon-test");
// Removes a file or a folder with everything in it; a missing one is no fault.
void removeTree(const std::string &path);

} // namespace quillontest
