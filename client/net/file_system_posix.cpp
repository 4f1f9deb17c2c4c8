#include "file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

struct FileLock {
    int fd;
};

std::FILE *createNewFile(const std::string &path, bool *nameTaken, std::string *error)
{
    *nameTaken = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *nameTaken = errno == EEXIST;
        *error = std::strerror(errno);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

int renameToFreeName(const std::string &from, const std::string &to, bool *nameTaken, std::string *error)
{
    *nameTaken = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // File systems without that flag: a hard link fails on an existing name, where rename
    // would replace it; without hard links (FAT, some network shares) the name is looked at
    // just before the rename.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) {
            struct stat existing;
            if (::lstat(to.c_str(), &existing) == 0)
                errno = EEXIST;
            else if (::rename(from.c_str(), to.c_str()) == 0)
                return 0;
        }
    }
    *nameTaken = errno == EEXIST;
    *error = std::strerror(errno);
    return -1;
}

int replaceFile(const std::string &from, const std::string &to, std::string *error)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        *error = std::strerror(errno);
        return -1;
    }
    return 0;
}

int flushToDisk(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return -1;
    return ::fsync(::fileno(file)) == 0 ? 0 : -1;
}

FileLock *lockFile(const std::string &path, bool *held, std::string *error)
{
    *held = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *held = errno == EWOULDBLOCK;
        *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return new FileLock{fd};
}

void unlockFile(FileLock *lock)
{
    if (lock == nullptr)
        return;
    ::close(lock->fd);
    delete lock;
}

std::string utcTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
