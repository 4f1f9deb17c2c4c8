// The console sink's two streams: log text as it stands, progress drawn in place on a
// terminal and line by line elsewhere.
#include <gtest/gtest.h>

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

} // namespace
