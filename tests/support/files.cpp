/*
 * Reads and writes whole files with plain descriptor calls; the byte-vector forms go through the
 * string ones, so each loop exists once.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillontest {

std::string readFile(const std::string &path)
{
    std::string data;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return data;
    std::vector<char> buffer(1 << 16);
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        data.append(buffer.data(), static_cast<size_t>(got));
    ::close(fd);
    return data;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::string data = readFile(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

bool writeFile(const std::string &path, const std::string &data, mode_t mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done until all are out.
    // Empty data skips it and leaves an empty file.
    while (done < data.size()) {
        ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // The mode given to open is cut by the umask and ignored for a file that exists already, so it
    // is set again here. The return closes first, so the descriptor is released even when fchmod
    // failed.
    bool ok = ::fchmod(fd, mode) == 0;
    return ::close(fd) == 0 && ok;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &data, mode_t mode)
{
    return writeFile(path, std::string(data.begin(), data.end()), mode);
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace quillontest
