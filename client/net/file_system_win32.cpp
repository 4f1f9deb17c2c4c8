#include "file_system.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

struct FileLock {
    HANDLE handle;
};

namespace {

std::string systemText(DWORD code)
{
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        text[--length] = '\0';
    return length > 0 ? std::string(text) : "error " + std::to_string(code);
}

} // namespace

std::FILE *createNewFile(const std::string &path, bool *nameTaken, std::string *error)
{
    *nameTaken = false;
    int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *nameTaken = errno == EEXIST;
        *error = std::strerror(errno);
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        _close(fd);
    }
    return file;
}

int renameToFreeName(const std::string &from, const std::string &to, bool *nameTaken, std::string *error)
{
    *nameTaken = false;
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes the move fail.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD code = GetLastError();
        *nameTaken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        *error = systemText(code);
        return -1;
    }
    return 0;
}

int replaceFile(const std::string &from, const std::string &to, std::string *error)
{
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = systemText(GetLastError());
        return -1;
    }
    return 0;
}

int flushToDisk(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return -1;
    return _commit(_fileno(file)) == 0 ? 0 : -1;
}

FileLock *lockFile(const std::string &path, bool *held, std::string *error)
{
    *held = false;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = systemText(GetLastError());
        return nullptr;
    }
    OVERLAPPED at = {};
    // The system drops the lock with the handle when the process ends, however it ends.
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = GetLastError();
        *held = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
        *error = systemText(code);
        CloseHandle(handle);
        return nullptr;
    }
    return new FileLock{handle};
}

void unlockFile(FileLock *lock)
{
    if (lock == nullptr)
        return;
    CloseHandle(lock->handle);
    delete lock;
}

std::string utcTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_s(&parts, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
