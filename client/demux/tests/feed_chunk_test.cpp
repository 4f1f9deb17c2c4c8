// The chunk pump: jump, length limit, the held chunks and the start-up analysis, the
// steady state and its progress marks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "chunk_builder.h"
#include "demux_context.h"
#include "demux_test_access.h"
#include "test_allocator.h"

namespace {

// Feeds whole chunks to feedChunk() and watches the context through its view, the log in sink and
// the text file. The first ten good chunks are held and analysed together when the tenth arrives;
// only after that does each chunk run straight through. Most tests therefore begin with ten good
// chunks, and the ones about start-up vary what those ten contain.
class PumpTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override
    {
        // The context goes before the directory, because its output files lie in there.
        ctx.reset();
        removeTree(dir);
    }

    // Chunk i of a continuous stream (plain DTivo Layer II unless recipe says otherwise):
    // every chunk carries a sequence start and its own video PTS, so firstVidPTS tells
    // which chunk was analysed first.
    static uint32_t chunkPts(int i, const RecorderChunk &recipe = RecorderChunk())
    {
        // An explicit audioStep wins over the usual step of the audio kind. The step times the
        // packets in a chunk is the time a chunk covers, so the audio of chunk i + 1 begins where
        // that of chunk i ended. With 4 packets of 2160 ticks, chunk 3 starts at 900000 + 25920 =
        // 925920. With 0 packets every chunk gets 900000.
        uint32_t step = recipe.audioStep != 0 ? recipe.audioStep : recipe.dolby ? 2880 : 2160;
        return 900000 + step * static_cast<uint32_t>(recipe.packets) * static_cast<uint32_t>(i);
    }
    static Bytes goodChunk(int i, RecorderChunk recipe = RecorderChunk())
    {
        // Audio and video start together in every chunk, so both kinds keep step from one chunk to
        // the next.
        recipe.videoPts = chunkPts(i, recipe);
        recipe.audioPts = recipe.videoPts;
        // Keeps the heads of neighbouring chunks different. Only the low eight bits remain, so
        // numbers 256 apart share a value.
        recipe.head2 = static_cast<unsigned char>(i);
        return recorderChunk(recipe);
    }
    static Bytes badChunk()
    {
        // Of full length on purpose: it has to be turned down for its content, not for its size.
        Bytes chunk(kTyChunkSize, 0);
        chunk[1] = 5;
        return chunk;
    }
    void feed(const Bytes &chunk) { ctx->feedChunk(chunk.data(), chunk.size()); }
    void feedGood(int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            feed(goodChunk(i));
    }
    std::string text()
    {
        // The outputs are closed before the file is read, so this ends the run; call it once,
        // after the last chunk.
        ctx->closeOutputs();
        Bytes raw = readBytes(dir + "/s.txt");
        return std::string(raw.begin(), raw.end());
    }
    void openWithText(int level)
    {
        // Both options are set before openOutputs(), which needs them to decide on the text file.
        demuxOptions.makeTxtFiles = true;
        demuxOptions.verboseLevel = level;
        ctx->openOutputs((dir + "/s").c_str());
    }

    OptionsReset options;
    std::string dir;
    // The context keeps a pointer to the sink, so the sink is declared first: members are
    // destroyed in reverse order, and it outlives ctx.
    RecordingSink sink;
    // Made before the test body runs. Tests that change demuxOptions afterwards still expect the
    // change to take effect.
    std::unique_ptr<DemuxContext> ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
};

TEST_F(PumpTest, AnalysisOfEachRecorderLayout)
{
    struct Case {
        const char *name;
        bool standalone, dolby;
        TivoKind kind;
        AudioType audio;
        // The header length and the audio size are separate expectations and do not follow from
        // each other: Dolby Digital has a header length of 11, yet its audio size is 14 + 1536.
        int headerLength;
        uint32_t audioSize, frameLength, audioDiff;
        const char *kindText, *audioText;
    } cases[] = {
        {"DTivo Layer II", false, false, DTivo, MpegLayerII, 11, 11 + 576, 576, 2160, "DTivo", "MPEG Layer II"},
        {"Standalone Layer II", true, false, Standalone, MpegLayerII, 16, 576 + 16, 576, 2160, "Standalone",
         "MPEG Layer II"},
        {"DTivo Dolby Digital", false, true, DTivo, DolbyDigital, 11, 14 + 1536, 1536, 2880, "DTivo",
         "Dolby Digital 5.1"},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        RecorderChunk recipe;
        recipe.standalone = c.standalone;
        recipe.dolby = c.dolby;
        // Ten is the smallest number that triggers the analysis; with nine nothing is decided.
        for (int i = 0; i < 10; ++i)
            feed(goodChunk(i, recipe));
        EXPECT_TRUE(ctx->view().analysisDone) << c.name;
        EXPECT_EQ(ctx->view().tivoKind, c.kind) << c.name;
        EXPECT_EQ(ctx->view().audioType, c.audio) << c.name;
        EXPECT_EQ(ctx->view().audioPesHeaderLength, c.headerLength) << c.name;
        EXPECT_EQ(ctx->view().standardAudioSize, c.audioSize) << c.name;
        EXPECT_EQ(ctx->view().standardFrameLength, c.frameLength) << c.name;
        EXPECT_EQ(ctx->view().standardAudioDiff, c.audioDiff) << c.name;
        EXPECT_EQ(ctx->view().firstVidPTS, 900000u) << c.name;
        EXPECT_EQ(ctx->view().chunkCount, 10) << c.name;
        EXPECT_EQ(ctx->view().analysisBuffersHeld, 0) << c.name << ": the held chunks are released";
        // The lines must come in this order and without anything between them. The literal 0
        // before the last number pads the milliseconds to three digits, which works for the two
        // values used: 2160 / 90 = 24 and 2880 / 90 = 32. The first video timestamp, 900000,
        // prints as 10 seconds.
        std::string expected = std::string("Detected Tivo Type: ") + c.kindText + "\r\n" +
                               "Detected Audio Stream Type: " + c.audioText + "\r\n" +
                               "Final standardAudioSize = " + std::to_string(c.audioSize) + "\r\n" +
                               "Final standardFrameLength = " + std::to_string(c.frameLength) + "\r\n" +
                               "Final standardAudioDiff = " + std::to_string(c.audioDiff) + " or 00:00:00.0" +
                               std::to_string(c.audioDiff / 90) + "\r\n" + "First Video PTS: 00:00:10.000\r\n";
        EXPECT_NE(sink.log.find(expected), std::string::npos) << c.name << "\n" << sink.log;
        EXPECT_EQ(sink.log.back(), '.') << c.name << ": the mark after the ten held chunks";
    }
}

TEST_F(PumpTest, DolbyDigitalFromAStandaloneIsAbandoned)
{
    RecorderChunk recipe;
    recipe.standalone = true;
    recipe.dolby = true;
    ctx->openOutputs((dir + "/s").c_str());
    // The tenth chunk brings the verdict; the four after it show that the context stays shut.
    for (int i = 0; i < 14; ++i)
        feed(goodChunk(i, recipe));
    EXPECT_NE(sink.log.find("Detected Tivo Type: Standalone\r\nDetected Audio Stream Type: Dolby Digital 5.1\r\n"
                            "Aborting... The is no chance of a DD5.1 in standalone mode...\r\n"),
              std::string::npos)
        << sink.log;
    // The abort comes before the final sizes are worked out, so none of them may be logged.
    EXPECT_EQ(sink.log.find("Final standardAudioSize"), std::string::npos);
    EXPECT_FALSE(ctx->view().analysisDone);
    EXPECT_EQ(ctx->view().chunkCount, 0) << "later chunks are ignored, not counted";
    ctx->closeOutputs();
    EXPECT_TRUE(readBytes(dir + "/s.m2v").empty());
    EXPECT_TRUE(readBytes(dir + "/s.m2a").empty());
}

TEST_F(PumpTest, TheTenthChunkDecidesTheAudioKind)
{
    // Nine Dolby Digital chunks, then one carrying both kinds: its verdict (Layer II,
    // with the warning) is the one that stands.
    RecorderChunk dolby;
    dolby.dolby = true;
    for (int i = 0; i < 9; ++i)
        feed(goodChunk(i, dolby));
    Bytes mixed = ChunkBuilder()
                      .head(99, 0)
                      .add(kAudioRecord, 0, concat(mpeg1AudioHeader(1000), layer2Frame(576)))
                      .add(kAudioRecord, 0, concat(pesHeader(0xBD, 3000), ac3Frame(1536)))
                      .build();
    feed(mixed);
    EXPECT_EQ(ctx->view().audioType, MpegLayerII);
    EXPECT_NE(sink.log.find("Woah... We saw both LayerII headers and DD5.1 headers. Should never happen...\r\n"
                            "Ignoring this chunk...\r\nDetected Audio Stream Type: MPEG Layer II\r\n"),
              std::string::npos)
        << sink.log;

    // The reverse: nine Layer II chunks and a Dolby Digital tenth gives Dolby Digital.
    ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
    // Even nine chunks in agreement do not outvote the tenth: the kind is not decided by majority.
    feedGood(0, 9);
    feed(goodChunk(9, dolby));
    EXPECT_EQ(ctx->view().audioType, DolbyDigital);
}

TEST_F(PumpTest, FirstVideoPtsNeedsASequenceStartFirst)
{
    struct Case {
        const char *name;
        // The timestamp counted is the first one from the sequence start on, and it may lie in a
        // later chunk. In the zero case the start is seen in chunk 3, whose timestamp is void, and
        // chunk 4 supplies the value without a sequence start of its own.
        int seqChunk; // chunk holding the first sequence start, -1 for none
        bool zeroPts; // the first PES header after it carries PTS 0
        uint32_t expected;
    } cases[] = {
        {"in the first chunk", 0, false, 900000},
        {"in the fourth chunk", 3, false, chunkPts(3)},
        {"a zero PTS counts as none", 3, true, chunkPts(4)},
        {"never", -1, false, kNoPts},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        for (int i = 0; i < 10; ++i) {
            RecorderChunk recipe;
            recipe.seq = c.seqChunk >= 0 && i == c.seqChunk;
            Bytes chunk = goodChunk(i, recipe);
            if (c.zeroPts && i == c.seqChunk) {
                // Overwrite the PES header record (the second one) with PTS 0.
                Bytes zero = pesHeader(0xE0, 0);
                // The offset of the second record's data: 4 bytes of chunk head, 16 bytes of
                // header for each record, then the 200 bytes of the first record. With 10 records
                // that is 4 + 160 + 200 = 364. Changing the size of the first record in the
                // builder would make this overwrite the wrong bytes.
                size_t body = 4 + 16 * chunkRecordCount(chunk.data()) + 200;
                std::copy(zero.begin(), zero.end(), chunk.begin() + body);
            }
            feed(chunk);
        }
        EXPECT_EQ(ctx->view().firstVidPTS, c.expected) << c.name;
        if (c.seqChunk < 0) {
            // With no sequence start the unset value itself is printed as a time: 4294967295 / 90
            // is 47721858 ms, or 13:15:21.858.
            EXPECT_NE(sink.log.find("First Video PTS: 13:15:21.858\r\n"), std::string::npos) << sink.log;
        }
    }
}

TEST_F(PumpTest, AudioStepNeedsThreeEqualSmallestSteps)
{
    struct Case {
        const char *name;
        // One packet more than there are steps: 4 packets give three steps in a chunk, 3 give only
        // two. Ten chunks with two steps each still leave the default, so the steps of different
        // chunks are not added up.
        int packets;
        // A step of 2200 ticks is 24.4 ms, counts as 24 and comes out as 2160. A step of 12000 is
        // 133 ms, over the limit of 128. A step of 7200 is 80 ms, within that limit but above the
        // default.
        uint32_t step;
        uint32_t expected;
    } cases[] = {
        {"three steps", 4, 2160, 2160},
        {"two steps", 3, 2160, kDefaultAudioDiff},
        {"steps compare in whole milliseconds", 8, 2200, 2160},
        {"a step above 128 ms is never taken", 8, 12000, kDefaultAudioDiff},
        {"a larger step than the default is not taken", 8, 7200, kDefaultAudioDiff},
    };
    for (const Case &c : cases) {
        ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        RecorderChunk recipe;
        recipe.packets = c.packets;
        recipe.audioStep = c.step;
        for (int i = 0; i < 10; ++i)
            feed(goodChunk(i, recipe));
        EXPECT_EQ(ctx->view().standardAudioDiff, c.expected) << c.name;
    }
}

TEST_F(PumpTest, InitialJumpSkipsGoodChunksOnly)
{
    openWithText(1);
    demuxOptions.initialJump = 3;
    // Bad chunks are mixed into the jump to show that they use up none of it: after five chunks
    // fed, the three good ones are skipped and the jump is complete.
    feed(badChunk());
    feed(goodChunk(0));
    feed(badChunk());
    feed(goodChunk(1));
    feed(goodChunk(2));
    EXPECT_EQ(ctx->view().chunkCount, 3);
    EXPECT_EQ(ctx->view().analysisCount, 0);
    feedGood(3, 10);
    EXPECT_TRUE(ctx->view().analysisDone);
    EXPECT_EQ(ctx->view().firstVidPTS, chunkPts(3)) << "chunk 3 is the first one analysed";
    // The counter reaches 3 in the jump and starts again from 0 for the analysis, so the ten
    // chunks analysed bring it to 10 and not 13.
    EXPECT_EQ(ctx->view().chunkCount, 10) << "the jumped chunks are not counted on";
    std::string t = text();
    // The total is 3 chunks of 131072 bytes each, announced once and not for each chunk skipped.
    EXPECT_EQ(countOf(t, "Jumping 3 chunks into input (393216 total bytes)\r\n"), 1);
    EXPECT_EQ(countOf(t, "Startup: Found a bad chunk in the first Analysis-10. Skipping until there are 10 good "
                         "ones.\r\n"),
              2);
}

TEST_F(PumpTest, LengthLimits)
{
    struct Case {
        const char *name;
        // A chunk is still taken while the counter is at the limit, so the final count is the
        // limit plus one: 21 for limit 20, 3 for limit 2. The ten chunks of the analysis are
        // exempt, which is why limit 5 ends at 10.
        int limit, jump, chunks;
        int finalCount;
        bool analysed;
        // Counts the chunks after the analysis only. With limit 20 these have the numbers 10 to
        // 20, eleven in all; the ten held chunks print no such line.
        int steadyParsed;
    } cases[] = {
        {"limit 5 still parses the ten", 5, 0, 30, 10, true, 0},
        {"limit 20 parses through chunk counter 20", 20, 0, 30, 21, true, 11},
        {"limit 2 with jump 5 stops in the jump", 2, 5, 30, 3, false, 0},
        {"no limit", 0, 0, 30, 30, true, 20},
    };
    for (const Case &c : cases) {
        ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
        // The text file of the previous case is removed so that its lines are not counted here.
        removeTree(dir + "/s.txt");
        openWithText(1);
        // Both options are written in every case, zeros included, as the values of the previous
        // case would otherwise stay.
        demuxOptions.lengthLimit = c.limit;
        demuxOptions.initialJump = c.jump;
        feedGood(0, c.chunks);
        EXPECT_EQ(ctx->view().chunkCount, c.finalCount) << c.name;
        EXPECT_EQ(ctx->view().analysisDone, c.analysed) << c.name;
        std::string t = text();
        EXPECT_EQ(countOf(t, "??? Parsing chunk #"), c.steadyParsed) << c.name;
        if (c.steadyParsed > 0) {
            EXPECT_NE(t.find("??? Parsing chunk #   10...\r\n"), std::string::npos) << c.name;
        }
        removeTree(dir + "/s.m2v");
    }
}

TEST_F(PumpTest, NineGoodChunksAreNeverAnalysed)
{
    feedGood(0, 9);
    EXPECT_FALSE(ctx->view().analysisDone);
    EXPECT_EQ(ctx->view().analysisCount, 9);
    EXPECT_EQ(ctx->view().chunkCount, 0);
    // Holding chunks is silent; the first log lines come with the analysis.
    EXPECT_EQ(sink.log, "");
    EXPECT_EQ(ctx->view().firstVidPTS, kNoPts);
}

TEST_F(PumpTest, ChunksOfTheWrongLength)
{
    Bytes good = goodChunk(0);
    // During start-up they are passed over and not counted.
    ctx->feedChunk(good.data(), kTyChunkSize - 1);
    ctx->feedChunk(good.data(), 0);
    // A null pointer with length 0 must be turned away by the length alone, without a look at the
    // data.
    ctx->feedChunk(nullptr, 0);
    EXPECT_EQ(ctx->view().analysisCount, 0);
    feedGood(0, 10);
    // In the steady state they are passed over and counted; so are bad chunks.
    ctx->feedChunk(good.data(), 1000);
    feed(badChunk());
    // Ten from the analysis, one of the wrong length and one bad.
    EXPECT_EQ(ctx->view().chunkCount, 12);
}

TEST_F(PumpTest, SteadyStateMessages)
{
    openWithText(1);
    feedGood(0, 10);
    feed(badChunk());
    feed(goodChunk(10));
    std::string t = text();
    EXPECT_NE(t.find("Main Pump: Bad Chunk! Skipping!\r\n"), std::string::npos);
    // The bad chunk took number 10, so the good one after it is number 11.
    EXPECT_NE(t.find("??? Parsing chunk #   11...\r\n"), std::string::npos);
    // Level 1 sends only the forced warning to the pane.
    EXPECT_EQ(sink.log, "\r\n\r\nWarning!!! Only final results A/V sync results will be shown...\r\n"
                        "Verbose is just too... verbose. :)\r\n");
}

TEST_F(PumpTest, ProgressMarks)
{
    feedGood(0, 10);
    struct Case {
        // The counter goes up by one before the mark is chosen, so 499 gives the mark for 500.
        // Every 10 chunks give a dot, every 100 the number in place of the dot, and every 500 the
        // number with a line end. The number is padded to five places, which 100000 exceeds.
        int before;
        const char *expected;
    } cases[] = {
        {499, "  500\r\n"}, {509, "."}, {99, "  100"}, {103, ""}, {999, " 1000\r\n"}, {99999, "100000\r\n"},
    };
    Bytes chunk = goodChunk(10);
    for (const Case &c : cases) {
        // Setting the counter directly reaches marks that would otherwise take up to 100000 chunks
        // to get to.
        testAccess(*ctx).chunkCount() = c.before;
        sink.log.clear();
        // A bad chunk keeps ParseChunk out of the picture: only the mark is printed.
        feed(badChunk());
        EXPECT_EQ(sink.log, c.expected) << c.before;
    }
}

TEST_F(PumpTest, AChunkLostForWantOfMemoryIsReportedOnceAndMarksTheStream)
{
    // The context takes ten analysis buffers, then ten for a new timeline's run, when it is
    // made; further analysis buffers only when a stream asks for them.
    const std::string lost = "ERROR: Not enough memory to hold a chunk; the outputs are incomplete.\r\n";
    const std::string notInSequence = "Nope... Not in sequence... Skipping it...\r\n\r\n";
    struct Case {
        const char *name;
        long granted;   // chunk buffers to be had
        bool jump;      // five chunks of a new timeline follow twelve of the old
        bool lateAudio; // the first ten chunks carry no audio, so the analysis asks for more
        bool dropped;
        int chunkCount;
    } cases[] = {
        {"no buffer at all", 0, false, false, true, 0},
        {"buffers for five chunks of the analysis", 5, false, false, true, 5},
        {"no buffer for a new timeline", 10, true, false, true, 17},
        {"a buffer for every chunk", 100, true, false, false, 17},
        {"no buffer to wait for late audio: the ten are analysed, nothing is lost", 10, false, true, false, 25},
    };
    for (const Case &c : cases) {
        sink.log.clear();
        {
            // The limit must be in force before the context is made, since the context takes its
            // first buffers in its constructor. The block ends the limit before the checks below.
            ChunkBufferLimit limit(c.granted);
            ctx = std::make_unique<DemuxContext>(&sink, demuxOptions);
            int count = c.jump ? 12 : 25;
            for (int i = 0; i < count; ++i) {
                RecorderChunk recipe;
                if (c.lateAudio && i < 10)
                    recipe.packets = 0;
                feed(goodChunk(i, recipe));
            }
            if (c.jump)
                for (int i = 0; i < 5; ++i)
                    feed(goodChunk(1000 + i));
            ctx->closeOutputs();
        }
        EXPECT_EQ(ctx->chunkDroppedForMemory(), c.dropped) << c.name;
        // In the case without any buffer chunk after chunk is lost, yet the message may appear
        // only once.
        EXPECT_EQ(countOf(sink.log, lost), c.dropped ? 1 : 0) << c.name << "\n" << sink.log;
        EXPECT_EQ(ctx->view().chunkCount, c.chunkCount) << c.name;
        // Held or not, the chunks of a run that never grew long enough are out of sequence.
        EXPECT_EQ(countOf(sink.log, notInSequence), c.jump ? 5 : 0) << c.name;
    }
}

TEST_F(PumpTest, FeedingAllocatesNothingAfterTheAnalysis)
{
    openWithText(3);
    // At level 3 the decoder prints to standard output during the analysis as well, so that output
    // is captured and thrown away.
    testing::internal::CaptureStdout();
    feedGood(0, 10);
    testing::internal::GetCapturedStdout();
    // The chunks are built ahead of the count, because building one allocates. Only the calls to
    // feedChunk() are left inside the counted stretch.
    std::vector<Bytes> chunks;
    for (int i = 10; i < 20; ++i)
        chunks.push_back(goodChunk(i));
    // The path that turns a chunk down has to do without allocation too.
    chunks.push_back(badChunk());
    testing::internal::CaptureStdout(); // the level-3 decoder printouts
    // The capture has already started and the counter is cleared before counting is switched on;
    // the order matters because setting up the capture may itself allocate.
    allocations = 0;
    countAllocations = true;
    for (const Bytes &chunk : chunks)
        feed(chunk);
    // Counting stops before the captured output is fetched, which builds a string, and before the
    // check, so neither adds to the number.
    countAllocations = false;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
