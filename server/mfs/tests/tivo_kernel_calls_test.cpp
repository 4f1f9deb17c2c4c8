// The TiVo form of the kernel calls, on this machine: the box's system call
// stub is replaced by a recorder that checks each call's number and argument
// layout and answers from an image file, as the recorder's kernel would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "box_syscall.h"
#include "kernel_calls.h"

namespace {

struct Call {
    long number;
    long a[6];
};

std::vector<Call> calls;
long fail_number = 0;          // a call of this number fails with EPERM
unsigned long device_size = 0; // what the size query reports
unsigned char first_range_words[16];
int seen_priority = -1;

// The sector-read call's memory segment as the kernel reads it.
struct Segment {
    void *address;
    unsigned long length;
};

} // namespace

extern "C" long box_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6)
{
    calls.push_back(Call{number, {a1, a2, a3, a4, a5, a6}});
    if (number == fail_number) {
        errno = EPERM;
        return -1;
    }
    switch (number) {
    case 5: // open(path, flags, mode): the test opens read-only whatever the flags
        return open(reinterpret_cast<const char *>(a1), O_RDONLY);
    case 20: // getpid
        return 4321;
    case 54: // ioctl(fd, request, argument)
        *reinterpret_cast<unsigned long *>(a3) = device_size;
        return 0;
    case 140: { // _llseek(fd, high, low, result, whence)
        off_t offset = off_t((uint64_t(uint32_t(a2)) << 32) | uint32_t(a3));
        off_t r = lseek(int(a1), offset, int(a5));
        if (r < 0)
            return -1;
        *reinterpret_cast<long long *>(a4) = r;
        return 0;
    }
    case 156: // sched_setscheduler(pid, policy, param)
        seen_priority = *reinterpret_cast<const int *>(a3);
        return 0;
    case 168: { // read sectors(fd, segments, segment count, range)
        const Segment *segment = reinterpret_cast<const Segment *>(a2);
        const uint32_t *range = reinterpret_cast<const uint32_t *>(a4);
        std::memcpy(first_range_words, range, sizeof first_range_words);
        ssize_t got = pread(int(a1), segment->address, segment->length, off_t(range[0]) * 512);
        return got < 0 ? -1 : 0;
    }
    default:
        errno = ENOSYS;
        return -1;
    }
}

namespace {

class TivoKernelCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        fail_number = 0;
        char pattern[] = "/tmp/quillon-tivo-calls-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        path_ = pattern;
        image_.resize(64 * 512);
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<unsigned char>(i * 7 + i / 512);
        ASSERT_EQ(write(fd, image_.data(), image_.size()), static_cast<ssize_t>(image_.size()));
        close(fd);
    }
    void TearDown() override { unlink(path_.c_str()); }

    std::string path_;
    std::vector<unsigned char> image_;
};

TEST_F(TivoKernelCallsTest, OpenAsksForReadingWithTheLibcLargeFileFlag)
{
    int fd = kc_open_device(path_.c_str());
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 5);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].a[0]), path_.c_str());
    EXPECT_EQ(calls[0].a[1], 0x8000);
}

TEST_F(TivoKernelCallsTest, SectorReadIsCallOneSixtyEightWithOneSegmentAndARange)
{
    int fd = kc_open_device(path_.c_str());
    ASSERT_GE(fd, 0);
    calls.clear();
    std::vector<unsigned char> buffer(3 * 512);
    EXPECT_EQ(kc_read_sectors(fd, buffer.data(), 10, 3), 3 * 512);
    close(fd);
    ASSERT_EQ(calls.size(), 1u);
    const Call &c = calls[0];
    EXPECT_EQ(c.number, 168);
    EXPECT_EQ(c.a[0], fd);
    // The segment lived on the call's stack; the bytes read show it held the
    // buffer and 3 * 512 bytes.
    EXPECT_EQ(c.a[2], 1);
    uint32_t range[4];
    std::memcpy(range, first_range_words, sizeof range);
    EXPECT_EQ(range[0], 10u);
    EXPECT_EQ(range[1], 3u);
    EXPECT_EQ(range[2], 0u);
    EXPECT_EQ(range[3], 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), image_.data() + 10 * 512, buffer.size()), 0);
}

TEST_F(TivoKernelCallsTest, LargeSeekPassesTheOffsetAsHighAndLowHalves)
{
    int fd = kc_open_device(path_.c_str());
    ASSERT_GE(fd, 0);
    calls.clear();
    EXPECT_EQ(kc_llseek(fd, 0, SEEK_END), static_cast<int64_t>(image_.size()));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 140);
    EXPECT_EQ(calls[0].a[0], fd);
    EXPECT_EQ(calls[0].a[1], 0);
    EXPECT_EQ(calls[0].a[2], 0);
    EXPECT_EQ(calls[0].a[4], SEEK_END);

    // An offset past 4 GiB: the high half carries the upper 32 bits.
    calls.clear();
    const int64_t far = (int64_t(5) << 32) + 0x1000;
    kc_llseek(fd, far, SEEK_SET);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[1], 5);
    EXPECT_EQ(calls[0].a[2], 0x1000);
    EXPECT_EQ(calls[0].a[4], SEEK_SET);
    close(fd);
}

TEST_F(TivoKernelCallsTest, DeviceSizeIsTheBlockDeviceQuery)
{
    device_size = 1000500;
    EXPECT_EQ(kc_device_sectors(9), 1000500);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].number, 54);
    EXPECT_EQ(calls[0].a[0], 9);
    EXPECT_EQ(static_cast<unsigned long>(calls[0].a[1]), 0x20001260ul);
}

TEST_F(TivoKernelCallsTest, PriorityIsFifoAtOneForThisProcessThroughCallOneFiftySix)
{
    seen_priority = -1;
    EXPECT_EQ(kc_set_realtime_priority(), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].number, 20);
    EXPECT_EQ(calls[1].number, 156);
    EXPECT_EQ(calls[1].a[0], 4321);
    EXPECT_EQ(calls[1].a[1], 1);
    EXPECT_EQ(seen_priority, 1);
}

TEST_F(TivoKernelCallsTest, AFailingCallGivesMinusOneWithErrno)
{
    struct Case {
        long number;
        int64_t (*run)(const char *path);
    };
    const Case cases[] = {
        {5, [](const char *path) -> int64_t { return kc_open_device(path); }},
        {168,
         [](const char *) -> int64_t {
             unsigned char b[512];
             return kc_read_sectors(3, b, 0, 1);
         }},
        {140, [](const char *) -> int64_t { return kc_llseek(3, 0, SEEK_END); }},
        {54, [](const char *) -> int64_t { return kc_device_sectors(3); }},
        {156, [](const char *) -> int64_t { return kc_set_realtime_priority(); }},
    };
    for (const Case &c : cases) {
        calls.clear();
        fail_number = c.number;
        errno = 0;
        EXPECT_EQ(c.run(path_.c_str()), -1) << c.number;
        EXPECT_EQ(errno, EPERM) << c.number;
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().number, c.number);
    }
}

} // namespace
