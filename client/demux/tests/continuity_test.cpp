// The timestamp survey of a chunk, the continuity test that decides whether a chunk is
// in sequence, hole bridging, and the A/V sync report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_fixture.h"
#include "wrap_shift.h"

namespace {

// A chunk with the given lowest and highest video PTS and first and highest audio PTS;
// kNoPts leaves that kind out.
Bytes stampedChunk(AudioType type, uint32_t sVid, uint32_t eVid, uint32_t sAud, uint32_t eAud)
{
    // Video records go in before audio ones, and sAud goes in before eAud, so the first audio
    // timestamp of the chunk is sAud even where it is not the lowest. Equal values for both ends
    // give one stamped record instead of two, which is how a case asks for a single audio packet.
    ChunkBuilder chunk;
    if (sVid != kNoPts) {
        chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(sVid));
        // The 200 bytes here are the payload that the stream tests further down count in the video
        // output: each chunk taken adds exactly 200, each chunk dropped adds none.
        chunk.add(kVideoRecord, 8, filler(200, 0x11));
        if (eVid != sVid)
            chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(eVid));
    }
    if (sAud != kNoPts) {
        for (uint32_t pts : {sAud, eAud}) {
            chunk.add(kAudioRecord, 0, type == DolbyDigital ? dolbyPacket(pts) : dtivoPacket(pts, frameBody(0x22)));
            // Equal ends mean a single packet; the Dolby case with one packet depends on this
            // break.
            if (eAud == sAud)
                break;
        }
    }
    return chunk.build();
}

} // namespace

class ContinuityTest : public StreamTest {};

// ---------------------------------------------------------------------------------------
// The survey

TEST_F(ContinuityTest, SurveyFindsLowestAndHighestVideoAndFirstAndHighestAudio)
{
    Bytes chunk = ChunkBuilder()
                      .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(5000))
                      .add(kAudioRecord, 0, dtivoPacket(20000, frameBody(1)))
                      .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(3000))
                      .add(kAudioRecord, 0, dtivoPacket(18000, frameBody(2)))
                      .add(kVideoRecord, 8, videoPesRecord(1000)) // not a PES header record
                      .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(9000))
                      .add(kAudioRecord, 0, dtivoPacket(25000, frameBody(3)))
                      .add(kAudioRecord, 0, dtivoPacket(22000, frameBody(4)))
                      .build();
    PtsSurvey survey = testAccess(*ctx).checkPts(chunk.data());
    EXPECT_EQ(survey.sVid, 3000u);
    EXPECT_EQ(survey.eVid, 9000u);
    EXPECT_EQ(survey.sAud, 20000u);
    EXPECT_EQ(survey.eAud, 25000u);

    survey = testAccess(*ctx).checkPts(ChunkBuilder().add(kVideoRecord, 8, filler(50)).build().data());
    EXPECT_EQ(survey.sVid, kNoPts);
    EXPECT_EQ(survey.eVid, kNoPts);
    EXPECT_EQ(survey.sAud, kNoPts);
    EXPECT_EQ(survey.eAud, kNoPts);
}

TEST_F(ContinuityTest, SurveyOrdersTimestampsAcrossTheWrap)
{
    // Earliest and latest by the circle: with the wrap between them the earliest video
    // timestamp is the larger number and the latest audio one the smaller.
    for (uint32_t after : wrapPoints({3000, 5000, 9000, 18000, 20000, 22000, 25000})) {
        SCOPED_TRACE(after);
        WrapShift w(after);
        Bytes chunk = ChunkBuilder()
                          .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(w(5000)))
                          .add(kAudioRecord, 0, dtivoPacket(w(20000), frameBody(1)))
                          .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(w(3000)))
                          .add(kAudioRecord, 0, dtivoPacket(w(18000), frameBody(2)))
                          .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(w(9000)))
                          .add(kAudioRecord, 0, dtivoPacket(w(25000), frameBody(3)))
                          .add(kAudioRecord, 0, dtivoPacket(w(22000), frameBody(4)))
                          .build();
        PtsSurvey survey = testAccess(*ctx).checkPts(chunk.data());
        EXPECT_EQ(survey.sVid, w(3000));
        EXPECT_EQ(survey.eVid, w(9000));
        EXPECT_EQ(survey.sAud, w(20000));
        EXPECT_EQ(survey.eAud, w(25000));
    }
}

TEST_F(ContinuityTest, SurveyFollowsAudioAcrossRecordBoundaries)
{
    struct Case {
        const char *name;
        TivoKind kind;
        AudioType type;
        std::vector<Bytes> records;
        uint32_t sAud;
        uint32_t eAud;
    };
    const Bytes p1 = dtivoPacket(12160, frameBody(2));
    const Bytes d1 = dolbyPacket(12880);
    const Case cases[] = {
        {"DTivo packet split over two records",
         DTivo,
         MpegLayerII,
         {dtivoPacket(10000, frameBody(1)), Bytes(p1.begin(), p1.begin() + 30), Bytes(p1.begin() + 30, p1.end()),
          dtivoPacket(14320, frameBody(3))},
         10000,
         14320},
        {"Standalone header and frame records",
         Standalone,
         MpegLayerII,
         {standalonePesRecord(10000), frameBody(1), standalonePesRecord(12160), frameBody(2)},
         10000,
         12160},
        {"Dolby Digital packets",
         DTivo,
         DolbyDigital,
         {dolbyPacket(10000), Bytes(d1.begin(), d1.begin() + 7), Bytes(d1.begin() + 7, d1.end())},
         10000,
         12880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.kind == Standalone)
            makeStandalone();
        if (c.type == DolbyDigital)
            makeDolby();
        ChunkBuilder chunk;
        for (const Bytes &record : c.records)
            chunk.add(kAudioRecord, record.size() == kPesRecordSize ? kAudioPesSubtype : 0, record);
        PtsSurvey survey = testAccess(*ctx).checkPts(chunk.build().data());
        EXPECT_EQ(survey.sAud, c.sAud);
        EXPECT_EQ(survey.eAud, c.eAud);
    }
}

TEST_F(ContinuityTest, SurveyStepsFromWhereItStoodNotFromTheHeaderItFound)
{
    // 300 bytes of data ahead of the first header: the steps of one frame from offset 0
    // meet that same header three times before they pass it.
    demuxOptions.verboseLevel = 2;
    Bytes chunk = ChunkBuilder()
                      .add(kAudioRecord, 0, filler(300, 0x44))
                      .add(kAudioRecord, 0, dtivoPacket(10000, frameBody(1)))
                      .add(kAudioRecord, 0, dtivoPacket(12160, frameBody(2)))
                      .build();
    PtsSurvey survey = testAccess(*ctx).checkPts(chunk.data());
    EXPECT_EQ(survey.sAud, 10000u);
    EXPECT_EQ(survey.eAud, 12160u);
    finish();
    EXPECT_EQ(countOf(text, "PTS CHECK: Audio == (10000) "), 3);
    EXPECT_EQ(countOf(text, "PTS CHECK: Audio == (12160) "), 1);
}

TEST_F(ContinuityTest, SurveyStopsAtAFrameHeaderCutByTheEndOfTheAudio)
{
    // The last packet ends three bytes into its frame header: its timestamp is not taken.
    demuxOptions.verboseLevel = 2;
    Bytes last = dtivoPacket(12160, frameBody(2));
    last.resize(mpeg1AudioHeader(0).size() + 3);
    Bytes chunk =
        ChunkBuilder().add(kAudioRecord, 0, dtivoPacket(10000, frameBody(1))).add(kAudioRecord, 0, last).build();
    PtsSurvey survey = testAccess(*ctx).checkPts(chunk.data());
    EXPECT_EQ(survey.eAud, 10000u);
    finish();
    EXPECT_EQ(countOf(text, "\r\nHad the end-of-buffer Audio Boundry occur...\r\n"), 1);
}

// ---------------------------------------------------------------------------------------
// The continuity test

struct ContinuityCase {
    // One row of the table: the references put into the context, the timestamps of one chunk, and
    // the verdict, references and log text expected from chunkInSequence(). Both the plain test
    // and the wrap test run every row, so a new row is checked in both.
    const char *name;
    AudioType type;
    // A 0 here means that there is no reference yet; the first row starts so and takes both from
    // its chunk.
    uint32_t lastVid, lastAud;       // references before the chunk
    // kNoPts for both ends leaves that kind out of the chunk.
    uint32_t sVid, eVid, sAud, eAud; // the chunk's timestamps
    bool inSequence;
    // The references do not simply follow the verdict. In the row with a jump of no whole number
    // of steps the video is in step, so lastVidPTS moves to R + 3000 although the chunk is dropped
    // for its audio.
    uint32_t newLastVid, newLastAud; // references after it
    const char *message;             // a line it must print; nullptr: no out-of-band line
};

// With 90 ticks to the millisecond this is 10000 ms, so offsets added to it convert without a
// rounding remainder from the base.
constexpr uint32_t R = 900000; // the references of most cases (a whole number of ms)

// A Layer II step is 2160 ticks, 24 ms. So R + 8640 is a hole of 4 steps, while 8730 / 2160 gives
// 4.041667 and fails to line up. Five seconds are 450000 ticks: 449280 (208 steps) is still
// bridged, 451440 (209 steps) is not. The row with R + 89 compares 10000 ms with 10096 ms and gets
// 96 ms, 4 whole steps, where the raw ticks would give 8551, about 3.96 steps.
const ContinuityCase kContinuityCases[] = {
    {"first chunk gives both references", MpegLayerII, 0, 0, 500000, 510000, 600000, 604320, true, 510000, 604320,
     nullptr},
    {"video 27000 off is in step", MpegLayerII, R, R, R + 27000, R + 30000, R, R + 4320, true, R + 30000, R + 4320,
     nullptr},
    {"video 27001 off is cleared by audio in step", MpegLayerII, R, R, R + 27001, R + 30000, R, R + 4320, true,
     R + 30000, R + 4320, "It is in sequence... Everything is fine...\r\n"},
    {"video 27001 off without audio is dropped", MpegLayerII, R, R, R + 27001, R + 30000, kNoPts, kNoPts, false, R, R,
     "\r\nFound an OOB packet... The Video Diff is: 00:00:00.300\r\n"},
    {"audio 3 steps off is in step", MpegLayerII, R, R, kNoPts, kNoPts, R + 6480, R + 8640, true, R, R + 8640, nullptr},
    {"a hole of 4 steps is bridged whatever the video says", MpegLayerII, R, R, R + 100000, R + 103000, R + 8640,
     R + 10800, true, R + 103000, R + 10800,
     "Is it in sequence??? It is OFF by exactly 4.000000 frames.\r\n"
     "It is in the right range. Let's see if it lines up.\r\n"
     "It is in sequence. Starting back up after the 'hole'...\r\n"},
    {"a jump of no whole number of steps is dropped", MpegLayerII, R, R, R, R + 3000, R + 8730, R + 8730, false,
     R + 3000, R, "It is OFF by exactly 4.041667 frames.\r\nIt is in the right range."},
    {"a hole just under five seconds is bridged", MpegLayerII, R, R, kNoPts, kNoPts, R + 449280, R + 449280, true, R,
     R + 449280, "Starting back up after the 'hole'"},
    {"a hole of five seconds or more is dropped", MpegLayerII, R, R, kNoPts, kNoPts, R + 451440, R + 451440, false, R,
     R, "It is OFF by exactly 209.000000 frames.\r\n"},
    {"audio is compared in whole milliseconds", MpegLayerII, R, R + 89, kNoPts, kNoPts, R + 8640, R + 8640, true, R,
     R + 8640, "Starting back up after the 'hole'"},
    {"Dolby end timestamp a whole number of steps off", DolbyDigital, R, R, kNoPts, kNoPts, 100000, R + 28800, true, R,
     R + 28800, "Caught the DD error with the end audio PTS...\r\n"},
    {"Dolby undecided keeps the audio reference", DolbyDigital, R, R, kNoPts, kNoPts, 100000, R + 28890, true, R, R,
     "In checking dolby errors we need more than 1 audio packet!\r\n"},
    {"Dolby undecided does not clear a video mark", DolbyDigital, R, R, R + 100000, R + 100000, 100000, R + 28890,
     false, R, R, "In checking dolby errors we need more than 1 audio packet!\r\n"},
    {"Dolby single packet off by no whole step", DolbyDigital, R, R, kNoPts, kNoPts, R + 14490, R + 14490, false, R, R,
     "Is it in sequence???"},
    {"Dolby audio in step", DolbyDigital, R, R, kNoPts, kNoPts, R + 2880, R + 5760, true, R, R + 5760, nullptr},
    {"video alone is judged by the video test", MpegLayerII, R, R, R + 10000, R + 15000, kNoPts, kNoPts, true,
     R + 15000, R, nullptr},
    {"a chunk without timestamps is taken", MpegLayerII, R, R, kNoPts, kNoPts, kNoPts, kNoPts, true, R, R,
     "-1x4 - No PTS values in the entire chunk... Use it but this is problematic...\r\n"
     "\r\n-1x4: Number of Records:   1 ( 1  0  0  0)\r\n"},
};

TEST_F(ContinuityTest, ContinuityTestTakesChunksInStepAndBridgesWholeStepHoles)
{
    for (const ContinuityCase &c : kContinuityCases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.type == DolbyDigital)
            makeDolby();
        testAccess(*ctx).lastVidPTS() = c.lastVid;
        testAccess(*ctx).lastAudPTS() = c.lastAud;
        Bytes chunk = stampedChunk(c.type, c.sVid, c.eVid, c.sAud, c.eAud);
        if (c.sVid == kNoPts && c.sAud == kNoPts)
            chunk = ChunkBuilder().add(kVideoRecord, 8, filler(10)).build();
        EXPECT_EQ(testAccess(*ctx).chunkInSequence(chunk.data()), c.inSequence);
        EXPECT_EQ(ctx->view().lastVidPTS, c.newLastVid);
        EXPECT_EQ(ctx->view().lastAudPTS, c.newLastAud);
        if (c.message != nullptr) {
            EXPECT_NE(sink.log.find(c.message), std::string::npos) << sink.log;
        } else {
            EXPECT_EQ(sink.log.find("OOB"), std::string::npos) << sink.log;
        }
    }
}

// The timeline tells of a break once, so that the step account measures both outputs
// afresh there: a hole bridged and a Dolby start taken by its end are breaks; a chunk in
// step, and one dropped, are not.
TEST_F(ContinuityTest, TheTimelineTellsOfEachBreakOnce)
{
    const struct {
        const char *name;
        AudioType type;
        uint32_t sAud, eAud;
        bool inSequence;
        bool breaks;
    } cases[] = {
        {"audio in step", MpegLayerII, R + 2160, R + 4320, true, false},
        {"a hole of 4 steps bridged", MpegLayerII, R + 8640, R + 10800, true, true},
        {"a jump of no whole number of steps", MpegLayerII, R + 8730, R + 8730, false, false},
        {"Dolby start taken by its end", DolbyDigital, 100000, R + 28800, true, true},
        {"Dolby in step", DolbyDigital, R + 2880, R + 5760, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.type == DolbyDigital)
            makeDolby();
        testAccess(*ctx).lastVidPTS() = R;
        testAccess(*ctx).lastAudPTS() = R;
        Timeline &timeline = testAccess(*ctx).timeline();
        EXPECT_FALSE(timeline.takeBreak());
        Bytes chunk = stampedChunk(c.type, kNoPts, kNoPts, c.sAud, c.eAud);
        EXPECT_EQ(testAccess(*ctx).chunkInSequence(chunk.data()), c.inSequence);
        EXPECT_EQ(timeline.takeBreak(), c.breaks);
        EXPECT_FALSE(timeline.takeBreak());
    }
}

TEST_F(ContinuityTest, ContinuityTestGivesTheSameVerdictsAcrossTheWrap)
{
    for (const ContinuityCase &c : kContinuityCases) {
        for (uint32_t after : wrapPoints({c.lastVid, c.lastAud, c.sVid, c.eVid, c.sAud, c.eAud})) {
            SCOPED_TRACE(std::string(c.name) + ", wrap after " + std::to_string(after));
            // The first chunk with audio takes its own first audio timestamp as reference.
            WrapShift w(after, c.lastAud != 0 ? c.lastAud : c.sAud);
            restart();
            if (c.type == DolbyDigital)
                makeDolby();
            testAccess(*ctx).lastVidPTS() = w.reference(c.lastVid);
            testAccess(*ctx).lastAudPTS() = w.reference(c.lastAud);
            Bytes chunk = stampedChunk(c.type, w(c.sVid), w(c.eVid), w(c.sAud), w(c.eAud));
            if (c.sVid == kNoPts && c.sAud == kNoPts)
                chunk = ChunkBuilder().add(kVideoRecord, 8, filler(10)).build();
            EXPECT_EQ(testAccess(*ctx).chunkInSequence(chunk.data()), c.inSequence);
            EXPECT_EQ(ctx->view().lastVidPTS, w.reference(c.newLastVid));
            EXPECT_EQ(ctx->view().lastAudPTS, w.reference(c.newLastAud));
            if (c.message != nullptr) {
                EXPECT_NE(sink.log.find(c.message), std::string::npos) << sink.log;
            } else {
                EXPECT_EQ(sink.log.find("OOB"), std::string::npos) << sink.log;
            }
        }
    }
}

TEST_F(ContinuityTest, WholeStepDistancesStayWholeAcrossTheWrapAtEveryMillisecondPhase)
{
    // 2^32 is no multiple of 90: rounding each side of the wrap to whole milliseconds on
    // its own would put a distance of whole steps a few ticks off. A hole of 4 Layer II
    // steps must be bridged, and a Dolby end timestamp 10 steps off caught, whatever
    // fraction of a millisecond the reference stands at.
    struct Kind {
        AudioType type;
        int sAudSteps, eAudSteps; // from the reference, in steps
        const char *message;
    };
    const Kind kinds[] = {
        {MpegLayerII, 4, 4,
         "It is OFF by exactly 4.000000 frames.\r\nIt is in the right range. Let's see if it "
         "lines up.\r\nIt is in sequence. Starting back up after the 'hole'...\r\n"},
        {DolbyDigital, -200, 10, "Caught the DD error with the end audio PTS...\r\n"},
    };
    for (const Kind &k : kinds) {
        for (bool crossing : {false, true}) {
            for (uint32_t phase = 0; phase < 90; ++phase) {
                SCOPED_TRACE(std::to_string(k.type) + (crossing ? " across" : " clear of") + " the wrap, phase " +
                             std::to_string(phase));
                restart();
                if (k.type == DolbyDigital)
                    makeDolby();
                // Just below 2^32 the hole reaches past it; at R it does not.
                uint32_t base = crossing ? static_cast<uint32_t>(kCircle - 4000) : R;
                uint32_t reference = base - base % 90 + phase;
                int64_t step = ctx->view().standardAudioDiff;
                testAccess(*ctx).lastVidPTS() = 0;
                testAccess(*ctx).lastAudPTS() = reference;
                uint32_t sAud = static_cast<uint32_t>(reference + k.sAudSteps * step);
                uint32_t eAud = static_cast<uint32_t>(reference + k.eAudSteps * step);
                Bytes chunk = stampedChunk(k.type, kNoPts, kNoPts, sAud, eAud);
                EXPECT_TRUE(testAccess(*ctx).chunkInSequence(chunk.data()));
                EXPECT_EQ(ctx->view().lastAudPTS, eAud);
                EXPECT_NE(sink.log.find(k.message), std::string::npos) << sink.log;
            }
        }
    }
}

TEST_F(ContinuityTest, StreamLosesEveryChunkAfterAnAudioJumpOfFiveSeconds)
{
    // The chunks hold no sequence start, so the context is put straight into the writing state;
    // otherwise the byte count at the end would not measure which chunks were taken.
    testAccess(*ctx).videoState() = WritingVideo;
    const uint32_t jump = 460000;
    // The second chunk leaves the audio reference at R + 8160. The third starts 451840 ticks after
    // it, just over five seconds, and is dropped. The fourth would follow the third smoothly, but
    // a dropped chunk does not move the reference, so it is lost too. The last one is 1840 ticks
    // from the reference and is taken again.
    const uint32_t starts[] = {R, R + 6000, R + jump, R + jump + 6000, R + 10000};
    const bool taken[] = {true, true, false, false, true};
    size_t expectedVideo = 0;
    for (size_t i = 0; i < 5; ++i) {
        Bytes chunk = stampedChunk(MpegLayerII, starts[i], starts[i] + 3000, starts[i], starts[i] + 2160);
        chunk[2] = static_cast<unsigned char>(i); // no chunk repeats another's head
        parse(chunk);
        if (taken[i])
            expectedVideo += 200;
    }
    finish();
    EXPECT_EQ(video.size(), expectedVideo);
    EXPECT_EQ(countOf(sink.log, "Nope... Not in sequence... Skipping it...\r\n\r\n"), 2);
}

TEST_F(ContinuityTest, StreamAcrossTheWrapKeepsAndDropsTheSameChunks)
{
    // The stream of the test above, moved so that the wrap falls between any two of its
    // timestamps: from a wrap on, no chunk may be lost that was kept before.
    const uint32_t jump = 460000;
    const uint32_t starts[] = {R, R + 6000, R + jump, R + jump + 6000, R + 10000};
    const bool taken[] = {true, true, false, false, true};
    // Each start stands for three timestamps of its chunk: the start itself, the end of the audio
    // at 2160 and the end of the video at 3000. A position that turns up twice only repeats a
    // round.
    std::vector<uint32_t> points;
    for (uint32_t start : starts)
        for (uint32_t p : wrapPoints({start, start + 2160, start + 3000}))
            points.push_back(p);
    for (uint32_t after : points) {
        SCOPED_TRACE(after);
        WrapShift w(after);
        // A fresh run for each position: the references and the collected video of the previous
        // round must not count in this one.
        restart();
        testAccess(*ctx).videoState() = WritingVideo;
        size_t expectedVideo = 0;
        for (size_t i = 0; i < 5; ++i) {
            Bytes chunk =
                stampedChunk(MpegLayerII, w(starts[i]), w(starts[i] + 3000), w(starts[i]), w(starts[i] + 2160));
            chunk[2] = static_cast<unsigned char>(i);
            parse(chunk);
            if (taken[i])
                expectedVideo += 200;
        }
        finish();
        EXPECT_EQ(video.size(), expectedVideo);
        EXPECT_EQ(countOf(sink.log, "Nope... Not in sequence... Skipping it...\r\n\r\n"), 2);
    }
}

// ---------------------------------------------------------------------------------------
// The A/V sync report

TEST_F(ContinuityTest, AvSyncReportGivesTheLeadOfTheFirstAudioOverTheFirstVideo)
{
    // The offset is the size of the lead in milliseconds without a sign; whether the audio is
    // early or late shows only in the printed line.
    struct Case {
        uint32_t firstVid, firstAud;
        int offset;
        const char *line;
    };
    // The difference is divided by 90 and cut off: 9000 ticks are 100 ms, 50 ticks are 0 ms but
    // still count as early. In the last row the two are exactly half the circle apart, 2147483648
    // ticks or 23860929 ms, and that tie is reported as late.
    const Case cases[] = {
        {900000, 891000, 100, "A/V Sync Offset: 100ms (i.e. plays 100ms early!)\r\n\r\n"},
        {891000, 900000, 100, "A/V Sync Offset: -100ms (i.e. plays 100ms late!)\r\n\r\n"},
        {950, 900, 0, "A/V Sync Offset: 0ms (i.e. plays 0ms early!)\r\n\r\n"},
        // Neither a video timestamp nor any audio written.
        {kNoPts, kNoPts, 0, "A/V Sync Offset: -0ms (i.e. plays 0ms late!)\r\n\r\n"},
        // A video timestamp but no audio: the difference wraps to firstVidPTS + 1.
        {900000, kNoPts, 10000, "A/V Sync Offset: -10000ms (i.e. plays 10000ms late!)\r\n\r\n"},
        {0, 0x80000000u, 23860929, "A/V Sync Offset: -23860929ms (i.e. plays 23860929ms late!)\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        restart();
        testAccess(*ctx).firstVidPTS() = c.firstVid;
        testAccess(*ctx).firstAudPTS() = c.firstAud;
        EXPECT_EQ(ctx->reportAvSync(), c.offset);
        // The whole log is compared, not just searched, so the report must be the only thing
        // printed since restart().
        EXPECT_EQ(sink.log, std::string("\r\n\r\n") + c.line);
    }
}

TEST_F(ContinuityTest, AvSyncReportReachesTheLogPaneAtEveryVerboseLevel)
{
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        restart();
        demuxOptions.verboseLevel = level;
        testAccess(*ctx).firstVidPTS() = 900000;
        testAccess(*ctx).firstAudPTS() = 891000;
        ctx->reportAvSync();
        // The report has to come out even at level 0, and the level the user chose must still be
        // there afterwards.
        EXPECT_EQ(demuxOptions.verboseLevel.load(), level);
        finish();
        const std::string report = "\r\n\r\nA/V Sync Offset: 100ms (i.e. plays 100ms early!)\r\n\r\n";
        EXPECT_EQ(sink.log, report);
        EXPECT_EQ(text, report);
    }
}

TEST_F(ContinuityTest, AvSyncReportChoosesEarlyOrLateAcrossTheWrap)
{
    struct Case {
        const char *name;
        uint32_t firstVid, firstAud;
        // Needed because the number in kNoPts is also a possible timestamp, the last tick before
        // the wrap. The value of firstAud alone cannot tell the two apart.
        bool audioWritten;
        int offset;
        const char *line;
    };
    // Each row is 9000 ticks apart on the circle: from 2^32 - 8500 to 500 is 8500 + 500. The last
    // two rows have identical timestamps, 8999 and kNoPts, with a distance of 8999 + 1, and differ
    // only in whether audio was written: early if it was, late if not.
    const Case cases[] = {
        {"audio before the wrap, video after it", 500, static_cast<uint32_t>(kCircle - 8500), true, 100,
         "A/V Sync Offset: 100ms (i.e. plays 100ms early!)\r\n\r\n"},
        {"video before the wrap, audio after it", static_cast<uint32_t>(kCircle - 8500), 500, true, 100,
         "A/V Sync Offset: -100ms (i.e. plays 100ms late!)\r\n\r\n"},
        {"both just below the wrap", static_cast<uint32_t>(kCircle - 100), static_cast<uint32_t>(kCircle - 9100), true,
         100, "A/V Sync Offset: 100ms (i.e. plays 100ms early!)\r\n\r\n"},
        // A first audio packet whose timestamp is the last tick before the wrap was written.
        {"audio written at the last tick before the wrap", 8999, kNoPts, true, 100,
         "A/V Sync Offset: 100ms (i.e. plays 100ms early!)\r\n\r\n"},
        // No audio written: firstAudPTS is none, and the difference wraps to firstVidPTS + 1.
        {"no audio written", 8999, kNoPts, false, 100, "A/V Sync Offset: -100ms (i.e. plays 100ms late!)\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        testAccess(*ctx).firstVidPTS() = c.firstVid;
        testAccess(*ctx).firstAudPTS() = c.firstAud;
        // Set along with the two timestamps, since the sign of the report depends on all three.
        testAccess(*ctx).audioStarted() = c.audioWritten;
        EXPECT_EQ(ctx->reportAvSync(), c.offset);
        EXPECT_EQ(sink.log, std::string("\r\n\r\n") + c.line);
    }
}
