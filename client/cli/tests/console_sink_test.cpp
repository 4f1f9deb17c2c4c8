// The console sink's two streams: log text as it stands, progress drawn in place on a
// terminal and line by line elsewhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console_sink.h"

namespace {

std::string contents(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += static_cast<char>(c);
    return s;
}

TEST(ConsoleSinkTest, Streams)
{
    struct Case {
        const char *name;
        bool logTerminal, statusTerminal;
        const char *log;
        const char *status;
    } cases[] = {
        {"pipes", false, false, "a\r\n%d b", "looping 1\nlooping 22\nlast\n"},
        {"status on a terminal", false, true, "a\r\n%d b", "\rlooping 1\rlooping 22\rlast      \n"},
        {"both on one terminal", true, true, "a\r\n%d b", "\rlooping 1\n\rlooping 22\rlast      \n"},
    };
    for (const Case &c : cases) {
        std::FILE *log = std::tmpfile();
        std::FILE *status = std::tmpfile();
        ASSERT_TRUE(log && status);
        {
            ConsoleSink sink(log, status, c.logTerminal, c.statusTerminal);
            sink.statusText("looping 1");
            sink.logText("a\r\n");
            sink.statusText("looping 22");
            sink.statusText("last");
            sink.finishStatus();
            sink.logText("%d b");
        }
        EXPECT_EQ(contents(log), c.log) << c.name;
        EXPECT_EQ(contents(status), c.status) << c.name;
        std::fclose(log);
        std::fclose(status);
    }
}

uint32_t fakeNow = 0;
uint32_t fakeClock()
{
    return fakeNow;
}

// Off a terminal, a flood of progress lines is thinned to one per interval; the newest of
// a run still goes out when the run ends, and nothing of the log is held back.
TEST(ConsoleSinkTest, StatusFloodIsThinnedOffATerminal)
{
    std::FILE *log = std::tmpfile();
    std::FILE *status = std::tmpfile();
    ASSERT_TRUE(log && status);
    {
        ConsoleSink sink(log, status, false, false, 100, fakeClock);
        fakeNow = 1000;
        for (int kb = 1; kb <= 500; ++kb) {
            sink.statusText(("Read " + std::to_string(kb) + " kbytes").c_str());
            if (kb % 100 == 0)
                fakeNow += 60; // 500 lines in 300 ms
        }
        sink.statusText("Done... Read 500 kbytes");
        sink.logText("Total Size = 500kbytes\r\n");
        // A log line starts a new run: its first progress line is written at once.
        sink.statusText("looping total = 1 mbytes (0 seconds)");
        sink.statusText("looping total = 2 mbytes (0 seconds)");
        fakeNow += 100;
        sink.statusText("looping total = 3 mbytes (0 seconds)");
        sink.statusText("looping total = 4 mbytes (0 seconds)");
        sink.finishStatus();
    }
    EXPECT_EQ(contents(status), "Read 1 kbytes\nRead 201 kbytes\nRead 401 kbytes\nDone... Read 500 kbytes\n"
                                "looping total = 1 mbytes (0 seconds)\nlooping total = 3 mbytes (0 seconds)\n"
                                "looping total = 4 mbytes (0 seconds)\n");
    EXPECT_EQ(contents(log), "Total Size = 500kbytes\r\n");
    std::fclose(log);
    std::fclose(status);
}

// Every finished log line is on its way out at once: a killed run loses none.
TEST(ConsoleSinkTest, LogLinesAreFlushedAtTheirEnd)
{
    char buffer[256] = {};
    std::FILE *log = std::tmpfile();
    ASSERT_TRUE(log);
    std::setvbuf(log, buffer, _IOFBF, sizeof buffer);
    ConsoleSink sink(log, stderr, false, false);
    int fd = fileno(log);
    sink.logText("Connected...\r\n");
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 14);
    sink.logText("Deleting 'x'... ");
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 14);
    sink.logText("Done.\r\n");
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 37);
    std::fclose(log);
}

} // namespace
