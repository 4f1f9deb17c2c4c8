// The printer stage: its routing by verbose level and makeTxtFiles, the cut, and the time lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"

namespace {

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }

    // Opens the outputs under a new base name, runs `print`, closes; returns what the
    // .txt file got. lastText names that file.
    template <typename Print>
    std::string run(Print print)
    {
        std::string base = dir + "/s" + std::to_string(++runs);
        lastText = base + ".txt";
        ctx->openOutputs(base.c_str());
        print(testAccess(*ctx).printer());
        ctx->closeOutputs();
        Bytes raw = readBytes(lastText);
        return std::string(raw.begin(), raw.end());
    }

    int runs = 0;
    std::string lastText;

    OptionsReset options;
    std::string dir;
    RecordingSink sink;
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
};

TEST_F(PrinterTest, RoutingByLevelAndTextFile)
{
    struct Case {
        int level;
        bool txt;
        bool toPane;
        bool toText;
    } cases[] = {
        {0, false, true, false}, {0, true, true, true},  {1, false, false, false}, {1, true, false, true},
        {2, true, false, true},  {3, true, false, true}, {3, false, false, false},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        demuxOptions.verboseLevel = c.level;
        demuxOptions.makeTxtFiles = c.txt;
        std::string text = run([](MessagePrinter &d) {
            d.logPrint("plain %d\r\n", 7);
            d.logPrintForced("forced %s\r\n", "line");
        });
        std::string where = "level " + std::to_string(c.level) + (c.txt ? " with txt" : "");
        EXPECT_EQ(sink.log, std::string(c.toPane ? "plain 7\r\n" : "") + "forced line\r\n") << where;
        EXPECT_EQ(text, c.toText ? "plain 7\r\nforced line\r\n" : "") << where;
        EXPECT_EQ(fileExists(lastText), c.txt) << where;
        EXPECT_EQ(demuxOptions.verboseLevel.load(), c.level) << where;
    }
}

TEST_F(PrinterTest, TextArrivesExactlyAsFormatted)
{
    demuxOptions.makeTxtFiles = true;
    std::string text = run([](MessagePrinter &d) {
        d.logPrint("%s|%5d|%-4x|%#X|%c|%lu\r\n", "100% sure %d", 42, 0xab, 0xCD, 'q', 12345678ul);
        d.logPrintText("50% off %s\r\n");
    });
    const char *expected = "100% sure %d|   42|ab  |0XCD|q|12345678\r\n50% off %s\r\n";
    EXPECT_EQ(sink.log, expected);
    EXPECT_EQ(text, expected);
}

TEST_F(PrinterTest, LongMessagesAreCutTo1023)
{
    demuxOptions.makeTxtFiles = true;
    std::string longText(2000, 'a');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = static_cast<char>('a' + i % 26);
    std::string text = run([&](MessagePrinter &d) {
        d.logPrint("%s", longText.c_str());
        d.logPrintText(longText.c_str());
        d.logPrintForced("%s", longText.c_str());
    });
    std::string cut = longText.substr(0, 1023);
    EXPECT_EQ(sink.log, cut + cut + cut);
    EXPECT_EQ(text, cut + cut + cut);
}

TEST_F(PrinterTest, TextFileSwitchTakesEffectAtTheRightTime)
{
    // Switched on after the outputs opened: no file for this stream.
    ctx->openOutputs((dir + "/a").c_str());
    demuxOptions.makeTxtFiles = true;
    testAccess(*ctx).printer().logPrint("one\r\n");
    ctx->closeOutputs();
    EXPECT_FALSE(fileExists(dir + "/a.txt"));

    // Switched off during the stream: writing stops at the next message.
    auto second = std::make_unique<DemuxContext>(&sink, demuxOptions);
    second->openOutputs((dir + "/b").c_str());
    testAccess(*second).printer().logPrint("kept\r\n");
    demuxOptions.makeTxtFiles = false;
    testAccess(*second).printer().logPrint("dropped\r\n");
    second->closeOutputs();
    Bytes raw = readBytes(dir + "/b.txt");
    EXPECT_EQ(std::string(raw.begin(), raw.end()), "kept\r\n");
}

// A context without a sink (a split nobody watches) still writes every line to its .txt
// file, plain, forced and timed alike, and nothing reaches another context's sink.
TEST_F(PrinterTest, NoSinkStillFillsTheTextFile)
{
    demuxOptions.makeTxtFiles = true;
    auto quiet = std::make_unique<DemuxContext>(nullptr, demuxOptions);
    std::string base = dir + "/quiet";
    quiet->openOutputs(base.c_str());
    testAccess(*quiet).printer().logPrint("nobody %d\r\n", 1);
    testAccess(*quiet).printer().logPrintForced("nobody\r\n");
    testAccess(*quiet).printer().logTimeLine(61000);
    quiet->closeOutputs();
    Bytes raw = readBytes(base + ".txt");
    EXPECT_EQ(std::string(raw.begin(), raw.end()), "nobody 1\r\nnobody\r\n00:01:01.000\r\n");
    EXPECT_EQ(sink.log, "");
}

TEST_F(PrinterTest, TimeLines)
{
    struct Case {
        double ms;
        const char *expected;
    } cases[] = {
        {0, "00:00:00.000"},
        {90 * kMsPerTick, "00:00:00.001"},
        {591751049 * kMsPerTick, "01:49:35.011"},
        {324000000 * kMsPerTick, "01:00:00.000"},
        {4294967295u * kMsPerTick, "13:15:21.858"},
        {59999.999, "00:00:59.999"},
        {36000000 * 10.0, "100:00:00.000"},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        testAccess(*ctx).printer().logTime(c.ms);
        EXPECT_EQ(sink.log, c.expected) << c.ms;
        sink.log.clear();
        testAccess(*ctx).printer().logTimeLine(c.ms);
        EXPECT_EQ(sink.log, std::string(c.expected) + "\r\n") << c.ms;
    }
    sink.log.clear();
    testAccess(*ctx).printer().logTicksLine(6480);
    EXPECT_EQ(sink.log, "00:00:00.072\r\n");
}

TEST_F(PrinterTest, OtherRecordNotesOnlyAtLevelThree)
{
    demuxOptions.makeTxtFiles = true;
    Bytes chunk = ChunkBuilder().addHeaderOnly(5, 3).add(2, 0, filler(3)).add(kVideoRecord, 0, filler(3)).build();
    for (int level : {2, 3}) {
        demuxOptions.verboseLevel = level;
        std::string text = run([&](MessagePrinter &d) {
            RecordWalk walk(chunk.data());
            TyRecordView r;
            while (walk.next(r))
                d.noteOtherRecord(r);
        });
        EXPECT_EQ(text, level == 3 ? "We got a 5 and it is header only!\nWe got a 2 and it has body as well!\n" : "")
            << level;
    }
}

} // namespace
