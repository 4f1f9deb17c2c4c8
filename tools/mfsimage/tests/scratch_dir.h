// A temporary directory for one test's files, removed with everything in it.
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class scratch_dir {
public:
  scratch_dir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mfsimage-test-XXXXXX";
    // mkdtemp fills in the X's inside templ itself, so the string then holds the real name. If it
    // fails, path_ stays empty and the destructor does nothing.
    if (::mkdtemp(&templ[0])) path_ = templ;
  }
  ~scratch_dir() {
    if (path_.empty()) return;
    if (DIR *d = ::opendir(path_.c_str())) {
      while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        // rmdir takes only an empty directory, so the files go first.
        if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
      }
      ::closedir(d);
    }
    ::rmdir(path_.c_str());
  }
  // A copy would remove the directory while the original still uses it.
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};
