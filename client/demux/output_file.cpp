#include "output_file.h"

#include <cstring>

int OutputFile::open(const char *path, bool textMode)
{
    close();
    failed_ = false;
    // An output that could not be made has failed as surely as one whose write did.
    if (!buffer_) {
        buffer_ = allocatePageBuffer(kOutputBufferSize);
        if (!buffer_) {
            failed_ = true;
            return -1;
        }
    }
    file_ = std::fopen(path, textMode ? "w" : "wb");
    if (file_ == nullptr) {
        failed_ = true;
        return -1;
    }
    // Our buffer already gathers large blocks; a second one in stdio only copies.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    used_ = 0;
    return 0;
}

void OutputFile::flush()
{
    if (used_ == 0)
        return;
    if (std::fwrite(buffer_.get(), 1, used_, file_) != used_)
        failed_ = true;
    used_ = 0;
}

void OutputFile::write(const void *data, size_t length)
{
    if (file_ == nullptr || length == 0)
        return;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    if (used_ + length <= kOutputBufferSize) {
        std::memcpy(buffer_.get() + used_, bytes, length);
        used_ += length;
        return;
    }
    // Top up the buffer, write it, and send whole blocks of the rest straight through.
    size_t room = kOutputBufferSize - used_;
    std::memcpy(buffer_.get() + used_, bytes, room);
    used_ = kOutputBufferSize;
    flush();
    bytes += room;
    length -= room;
    if (length >= kOutputBufferSize) {
        size_t whole = length - length % kOutputBufferSize;
        if (std::fwrite(bytes, 1, whole, file_) != whole)
            failed_ = true;
        bytes += whole;
        length -= whole;
    }
    std::memcpy(buffer_.get(), bytes, length);
    used_ = length;
}

void OutputFile::writeZeros(size_t count)
{
    if (file_ == nullptr)
        return;
    while (count > 0) {
        if (used_ == kOutputBufferSize)
            flush();
        size_t room = kOutputBufferSize - used_;
        size_t n = count < room ? count : room;
        std::memset(buffer_.get() + used_, 0, n);
        used_ += n;
        count -= n;
    }
}

int OutputFile::close()
{
    if (file_ == nullptr)
        return 0;
    flush();
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    return failed_ ? -1 : 0;
}
