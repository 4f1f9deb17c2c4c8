// processLocalFile on real files: what is fed, what is counted, what is shown where.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "chunk_builder.h"
#include "local_file.h"
#include "test_allocator.h"

namespace {

// Each test works in its own directory, where the outputs appear beside the input, named by adding
// .m2v, .m2a or .txt to the full input name. The tests change demuxOptions without putting it back
// themselves, which is why the fixture holds an OptionsReset.
class LocalFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }

    // A .ty file of `chunks` recorder chunks and `tail` stray bytes.
    std::string makeTy(const std::string &name, int chunks, size_t tail)
    {
        Bytes data = recorderRecording(chunks);
        data.insert(data.end(), tail, 0xAA);
        std::string path = dir + "/" + name;
        writeFile(path, data);
        return path;
    }

    OptionsReset options;
    std::string dir;
    RecordingSink sink;
};

TEST_F(LocalFileTest, FeedsWholeChunksAndCountsEveryByte)
{
    // 25 chunks of 131072 bytes are 3276800 bytes, and the 1000 stray bytes bring that to the
    // 3277800 expected below. The tail is too short for a chunk, so it counts in the total but
    // must not add a 26th count line.
    std::string ty = makeTy("show.ty", 25, 1000);
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 1; // the .txt then shows one count line per chunk fed
    EXPECT_EQ(processLocalFile(ty.c_str(), &sink, demuxOptions), 0);

    std::string text = readFile(ty + ".txt");
    EXPECT_EQ(countOf(text, "checkNumRecs: Number of Records:"), 25);
    EXPECT_TRUE(fileExists(ty + ".m2v"));
    EXPECT_TRUE(fileExists(ty + ".m2a"));
    EXPECT_EQ(sink.log.find("Processing file: '" + ty + "'\r\n"), 0u) << sink.log;
    EXPECT_NE(sink.log.find("total = 3277800\r\n\r\nDone with '" + ty + "'...\r\n"), std::string::npos) << sink.log;
    EXPECT_NE(sink.log.find("DiffTime = "), std::string::npos);
    EXPECT_NE(sink.log.find(" Minutes\r\n"), std::string::npos);
    // The final report goes to the pane at every level, so it sits before the timing lines.
    EXPECT_LT(sink.log.find("Processing file"), sink.log.find("DiffTime = "));
    // 25 chunks make 3 whole mebibytes.
    ASSERT_EQ(sink.status.size(), 3u);
    // A mebibyte is 8 chunks, so one fills up with chunks 8, 16 and 24. The 25th chunk and the
    // tail begin a fourth that stays unfinished and gets no status line.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sink.status[i].find("looping total = " + std::to_string(i + 1) + " mbytes ("), 0u) << sink.status[i];
}

TEST_F(LocalFileTest, DiffTimeLineFormat)
{
    std::string ty = makeTy("a.ty", 1, 0);
    processLocalFile(ty.c_str(), &sink, demuxOptions);
    size_t at = sink.log.find("DiffTime = ");
    ASSERT_NE(at, std::string::npos);
    double seconds = -1, minutes = -1;
    int ms = -1;
    ASSERT_EQ(std::sscanf(sink.log.c_str() + at, "DiffTime = %lf (%d) == %lf Minutes\r\n", &seconds, &ms, &minutes), 3);
    EXPECT_GE(ms, 0);
    // The three numbers must tell the same duration: 1500 ms has to read as 1.5 seconds and 0.025
    // minutes.
    EXPECT_NEAR(seconds, ms / 1000.0, 1e-6);
    EXPECT_NEAR(minutes, seconds / 60, 1e-6);
}

TEST_F(LocalFileTest, MissingInputStillMakesOutputsAndTheClosingLines)
{
    std::string ty = dir + "/nothere.ty";
    // A missing input gives 0 just as a whole split does, so the return value alone does not tell
    // the two apart.
    EXPECT_EQ(processLocalFile(ty.c_str(), &sink, demuxOptions), 0);
    EXPECT_TRUE(fileExists(ty + ".m2v"));
    EXPECT_TRUE(readBytes(ty + ".m2v").empty());
    EXPECT_TRUE(fileExists(ty + ".m2a"));
    EXPECT_NE(sink.log.find("total = 0\r\n\r\nDone with '" + ty + "'...\r\n"), std::string::npos) << sink.log;
    EXPECT_TRUE(sink.status.empty());
}

TEST_F(LocalFileTest, ShortFileIsCountedButNotFed)
{
    // One byte less than a chunk is the largest input that holds no whole one. With the .txt on at
    // level 1 a fed chunk would leave a count line, so finding none shows that nothing was fed.
    std::string ty = makeTy("short.ty", 0, 131071);
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 1;
    processLocalFile(ty.c_str(), &sink, demuxOptions);
    EXPECT_EQ(countOf(readFile(ty + ".txt"), "checkNumRecs"), 0);
    EXPECT_NE(sink.log.find("total = 131071\r\n"), std::string::npos);
}

TEST_F(LocalFileTest, AnInputThatCannotBeReadIsAFailureInTheLog)
{
    // A directory opens like a file but cannot be read.
    std::string input = dir + "/folder.ty";
    ASSERT_EQ(mkdir(input.c_str(), 0700), 0);
    LocalFileResult result;
    processLocalFile(input.c_str(), &sink, demuxOptions, &result);
    EXPECT_FALSE(result.inputRead);
    EXPECT_NE(sink.log.find("ERROR: Could not read '" + input + "' to its end; the outputs are incomplete.\r\n"),
              std::string::npos)
        << sink.log;
    // A whole file says nothing of the kind.
    std::string ty = makeTy("whole.ty", 3, 10);
    RecordingSink quiet;
    // The result object is reused while its inputRead is still false, so the call has to set the
    // field itself and not merely clear it on failure.
    processLocalFile(ty.c_str(), &quiet, demuxOptions, &result);
    EXPECT_TRUE(result.inputRead);
    EXPECT_EQ(quiet.log.find("ERROR"), std::string::npos) << quiet.log;
}

TEST_F(LocalFileTest, ASplitIsWholeOnlyWhenNothingWentWrong)
{
    const std::string lost = "ERROR: Not enough memory to hold a chunk; the outputs are incomplete.\r\n";
    // Each row after the first breaks one thing, and the last four fields say which parts of the
    // result must show it. A .txt that cannot be created also counts as not written, but the
    // chunks are still kept.
    struct Case {
        const char *name;
        int chunks;
        const char *textTakenBy; // "dir": a directory holds the .txt name; "full": a link to /dev/full
        long chunkBuffers;       // chunk buffers to be had, -1 for no limit
        bool created, written, validChunk, kept;
    } cases[] = {
        {"a whole split", 25, nullptr, -1, true, true, true, true},
        {"the .txt cannot be created", 25, "dir", -1, false, false, true, true},
        {"the .txt cannot be written", 25, "full", -1, true, false, true, true},
        {"no ty chunk in the input", 0, nullptr, -1, true, true, false, true},
        {"memory for five chunks only", 25, nullptr, 5, true, true, true, false},
    };
    for (const Case &c : cases) {
        std::string textTakenBy = c.textTakenBy != nullptr ? c.textTakenBy : "";
        // Opening /dev/full works and writing to it fails for lack of space, which is what makes
        // created and written differ. The row is skipped on systems without that device.
        if (textTakenBy == "full" && !fileExists("/dev/full"))
            continue;
        // c is a reference into cases, so the pointer difference is the row number; a copy would
        // break it. The number keeps the files of the rows apart in their common directory.
        std::string ty = makeTy(std::string("case") + std::to_string(&c - cases) + ".ty", c.chunks, 1000);
        if (textTakenBy == "dir")
            ASSERT_EQ(mkdir((ty + ".txt").c_str(), 0700), 0);
        else if (textTakenBy == "full")
            std::filesystem::create_symlink("/dev/full", ty + ".txt");
        demuxOptions.makeTxtFiles = true;
        RecordingSink log;
        LocalFileResult result;
        {
            // The limit ends with this block, before the checks below and before the next row
            // builds its input. For -1 the pointer stays null.
            std::unique_ptr<ChunkBufferLimit> limit;
            if (c.chunkBuffers >= 0)
                limit = std::make_unique<ChunkBufferLimit>(c.chunkBuffers);
            processLocalFile(ty.c_str(), &log, demuxOptions, &result);
        }
        EXPECT_EQ(result.outputsCreated, c.created) << c.name;
        EXPECT_EQ(result.outputsWritten, c.written) << c.name;
        EXPECT_TRUE(result.inputRead) << c.name;
        EXPECT_EQ(result.validChunkSeen, c.validChunk) << c.name;
        EXPECT_EQ(result.chunksKept, c.kept) << c.name;
        EXPECT_EQ(result.whole(), c.created && c.written && c.validChunk && c.kept) << c.name;
        // The message is expected once for the split, not once for each chunk that found no
        // buffer.
        EXPECT_EQ(countOf(log.log, lost), c.kept ? 0 : 1) << c.name << "\n" << log.log;
    }
}

} // namespace
