// Output names, files that cannot be created, and the buffered writer behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"
#include "output_file.h"

namespace {

// Checks the output side of the demuxer against real files in a temporary directory, first through
// openOutputs, feedChunk and closeOutputs of a DemuxContext, then through OutputFile by itself.
// Each test gets a new directory; a test that opens outputs in several rounds empties it between
// them, because a file left behind would change the next name chosen. Options are set in
// demuxOptions before a context is built from them. File contents are read back after closing,
// since the writer buffers, and reports are counted in the log that sink collects.
class NamingTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }
    std::string path(const std::string &name) { return dir + "/" + name; }

    OptionsReset options;
    std::string dir;
    RecordingSink sink;
};

// The .m2v name alone decides the number: the first of x, x-1, x-2 and so on that has no .m2v file
// is taken, and the audio and text files share it. With x.m2v and x-2.m2v present the result is
// x-1, so a gap is filled and the search does not continue from the highest number.
TEST_F(NamingTest, FreeNamesFollowTheVideoName)
{
    struct Case {
        const char *name;
        std::vector<std::string> existing;
        bool makeTxt;
        std::vector<std::string> created;
        std::vector<std::string> absent;
    } cases[] = {
        {"nothing there", {}, false, {"x.m2v", "x.m2a"}, {"x.txt", "x-1.m2v"}},
        {"with text", {}, true, {"x.m2v", "x.m2a", "x.txt"}, {"x-1.m2v"}},
        {"x.m2v and x-1.m2v taken", {"x.m2v", "x-1.m2v"}, true, {"x-2.m2v", "x-2.m2a", "x-2.txt"}, {"x-3.m2v"}},
        {"only audio taken: it is overwritten", {"x.m2a", "x.txt"}, false, {"x.m2v", "x.m2a"}, {"x-1.m2v"}},
        {"a gap in the numbers", {"x.m2v", "x-2.m2v"}, false, {"x-1.m2v", "x-1.m2a"}, {"x-3.m2v"}},
    };
    for (const Case &c : cases) {
        removeTree(dir);
        std::filesystem::create_directory(dir);
        // Old files hold three bytes, so a file opened anew shows as empty and an untouched one
        // still has size 3.
        for (const std::string &name : c.existing)
            writeFile(path(name), Bytes{'o', 'l', 'd'});
        demuxOptions.makeTxtFiles = c.makeTxt;
        auto ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        ctx->openOutputs(path("x").c_str());
        ctx->closeOutputs();
        for (const std::string &name : c.created) {
            EXPECT_TRUE(fileExists(path(name))) << c.name << ": " << name;
            bool wasThere = std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
            // Nothing is fed between opening and closing, so each created file must be empty,
            // including one that held old data.
            EXPECT_TRUE(readBytes(path(name)).empty()) << c.name << ": " << name << (wasThere ? " truncated" : "");
        }
        for (const std::string &name : c.absent)
            EXPECT_FALSE(fileExists(path(name))) << c.name << ": " << name;
        // An old x.txt is left alone when no text file is asked for.
        if (fileExists(path("x.txt")) && !c.makeTxt) {
            EXPECT_EQ(readBytes(path("x.txt")).size(), 3u) << c.name;
        }
    }
}

TEST_F(NamingTest, UncreatableOutputsAreReportedOnceAndTheStreamRuns)
{
    demuxOptions.makeTxtFiles = true;
    demuxOptions.verboseLevel = 1; // the report reaches the pane at any level
    auto ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
    std::string base = path("missing-dir/x");
    ctx->openOutputs(base.c_str());
    for (const char *ext : {".m2v", ".m2a", ".txt"})
        EXPECT_EQ(countOf(sink.log, "Could not create the output file '" + base + ext + "'. Its data is dropped.\r\n"),
                  1)
            << ext << "\n"
            << sink.log;
    // Feeding, printing and closing go on quietly.
    for (int i = 0; i < 12; ++i) {
        RecorderChunk recipe;
        recipe.head2 = static_cast<unsigned char>(i);
        Bytes chunk = recorderChunk(recipe);
        ctx->feedChunk(chunk.data(), chunk.size());
    }
    testAccess(*ctx).videoFile().write("abc", 3);
    testAccess(*ctx).audioFile().writeZeros(10);
    testAccess(*ctx).printer().logPrint("more\r\n");
    ctx->closeOutputs();
    EXPECT_EQ(ctx->view().chunkCount, 12);
    EXPECT_EQ(countOf(sink.log, "Could not create"), 3);
}

TEST_F(NamingTest, BufferedWriterKeepsEveryByteInOrder)
{
    // Writes of many sizes around the buffer size, and zero runs across its boundary.
    std::vector<size_t> sizes = {1,
                                 7,
                                 4096,
                                 kOutputBufferSize - 4104,
                                 1,
                                 kOutputBufferSize,
                                 3,
                                 kOutputBufferSize * 2 + 5,
                                 0,
                                 65536,
                                 kOutputBufferSize - 1,
                                 2};
    Bytes expected;
    OutputFile out;
    ASSERT_EQ(out.open(path("w.bin").c_str(), false), 0);
    // The counter runs on from piece to piece and wraps from 255 to 0, so a lost, repeated or
    // swapped piece shows up in the comparison.
    unsigned char value = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Indexes 2, 5, 8 and 11 are zero runs: 4096 bytes, one whole buffer, none at all, and 2.
        // The first four sizes, 1 + 7 + 4096 + (kOutputBufferSize - 4104), add up to exactly one
        // buffer, so the fifth write starts right after a full one.
        if (i % 3 == 2) {
            out.writeZeros(sizes[i]);
            expected.insert(expected.end(), sizes[i], 0);
            continue;
        }
        Bytes piece(sizes[i]);
        for (unsigned char &b : piece)
            b = ++value;
        out.write(piece.data(), piece.size());
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(out.close(), 0);
    EXPECT_FALSE(out.isOpen());
    EXPECT_TRUE(readBytes(path("w.bin")) == expected);
    // Writing to a closed file is dropped.
    out.write("x", 1);
    out.writeZeros(5);
    EXPECT_EQ(readBytes(path("w.bin")).size(), expected.size());
}

TEST_F(NamingTest, FailedWritesAreReportedAtClose)
{
#ifdef __linux__
    if (!fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    OutputFile out;
    ASSERT_EQ(out.open("/dev/full", false), 0);
    // Opening /dev/full succeeds but writing to it fails for lack of space. Ten bytes more than
    // the buffer force a flush inside write, which returns nothing here, so the error has to be
    // remembered until close.
    Bytes block(kOutputBufferSize + 10, 1);
    out.write(block.data(), block.size());
    EXPECT_EQ(out.close(), -1);
    EXPECT_TRUE(out.failed());
#else
    GTEST_SKIP() << "needs /dev/full";
#endif
}

TEST_F(NamingTest, AFailedWriteOfAnyOutputIsReportedAtCloseAndFailsTheOutputs)
{
#ifdef __linux__
    if (!fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Only the video name is tested for a free one: the audio and text outputs are led to
    // the full device by a link of their name, the video's writer is opened on it.
    for (const char *failing : {"", ".m2v", ".m2a", ".txt"}) {
        // An x.m2v left from the round before would move this round to x-1, away from the link
        // made below.
        removeTree(dir);
        std::filesystem::create_directory(dir);
        sink.log.clear();
        demuxOptions.makeTxtFiles = true;
        std::string ext = failing;
        // The link must exist before openOutputs, which follows it when it opens the audio or text
        // file. A link named x.m2v would count as a taken name, so the video case reopens its
        // writer afterwards instead.
        if (ext == ".m2a" || ext == ".txt")
            std::filesystem::create_symlink("/dev/full", path("x" + ext));
        auto ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        ctx->openOutputs(path("x").c_str());
        if (ext == ".m2v") {
            ASSERT_EQ(testAccess(*ctx).videoFile().open("/dev/full", false), 0);
        }
        EXPECT_FALSE(ctx->outputsFailed()) << ext << ": nothing is written before the buffers fill";
        for (int i = 0; i < 12; ++i) {
            RecorderChunk recipe;
            recipe.head2 = static_cast<unsigned char>(i);
            recipe.videoPts = 900000 + 90000 * static_cast<uint32_t>(i);
            recipe.audioPts = recipe.videoPts;
            Bytes chunk = recorderChunk(recipe);
            ctx->feedChunk(chunk.data(), chunk.size());
        }
        // Closing flushes what is still buffered, so even the small text output meets the full
        // device by now.
        ctx->closeOutputs();
        EXPECT_EQ(ctx->outputsFailed(), !ext.empty()) << ext;
        // Only the failing output is named, and once. In the round with the empty string no
        // extension matches, so that round expects no report at all.
        for (const char *each : {".m2v", ".m2a", ".txt"})
            EXPECT_EQ(countOf(sink.log, "Writing the output file '" + path(std::string("x") + each) +
                                            "' failed; it is incomplete.\r\n"),
                      ext == each ? 1 : 0)
                << ext << "\n"
                << sink.log;
    }
#else
    GTEST_SKIP() << "needs /dev/full";
#endif
}

} // namespace
