// ParseChunk: the duplicate test, the video writer and its sequence-header hold, the audio
// writer with its joins, padding and too-early test, and staying inside every buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mpeg_headers.h"
#include "stream_fixture.h"
#include "wrap_shift.h"

namespace {

// Feeds hand-built chunks to ParseChunk and compares the bytes that reach the video, audio and
// text outputs with the bodies that went in. A context keeps state from one chunk to the next,
// such as the last chunk's head and table, the held sequence header and the carried audio, so
// tables of cases call restart before each one. Options and internal state are set after restart
// and before parsing, view() is read while the stream is open, and finish comes before the outputs
// are compared. Bodies get different fill bytes, so a missing or misplaced piece can be
// recognised.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The range is half open: from is included, to is not. Nothing is checked, so from <= to <=
// bytes.size() must hold.
Bytes slice(const Bytes &bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// A chunk as the steady state sees it: a video PES header, one video body and one audio
// packet.
Bytes avChunk(uint32_t pts, const Bytes &videoData, unsigned char headByte = 0, unsigned char audioFill = 0x61)
{
    // One timestamp serves both the video header and the audio packet. headByte changes the chunk
    // head and the length of videoData changes the record table, while audioFill changes body
    // bytes only.
    return ChunkBuilder()
        .head(headByte, 0)
        .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(pts))
        .add(kVideoRecord, 8, videoData)
        .add(kAudioRecord, 0, dtivoPacket(pts, frameBody(audioFill)))
        .build();
}

} // namespace

class ParseChunkTest : public StreamTest {};

// ---------------------------------------------------------------------------------------
// The duplicate test

TEST_F(ParseChunkTest, DuplicateChunkIsJudgedByHeadAndTableOnly)
{
    const Bytes firstData = filler(40, 0xA1);
    struct Case {
        const char *name;
        Bytes secondData;
        unsigned char headByte;
        bool taken;
    };
    // Equal lengths of 40 give equal tables, so the second chunk is dropped although its bodies
    // differ. One byte more changes a size in the table, and headByte 1 changes the head; either
    // is enough for the chunk to be taken.
    const Case cases[] = {
        {"same head and table, other bodies", filler(40, 0xB2), 0, false},
        {"same head, other table", filler(41, 0xB2), 0, true},
        {"other head bytes", filler(40, 0xB2), 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        demuxOptions.verboseLevel = 1;
        // These chunks carry no sequence-header record, so the writer is put directly into the
        // state in which video data is written.
        testAccess(*ctx).videoState() = WritingVideo;
        parse(avChunk(100000, firstData));
        parse(avChunk(100000, c.secondData, c.headByte, 0x62));
        finish();
        EXPECT_EQ(video, c.taken ? concat(firstData, c.secondData) : firstData);
        EXPECT_EQ(audio.size(), c.taken ? 2 * kFrame : kFrame);
        EXPECT_EQ(countOf(text, "We got a duplicate CHUNK"), c.taken ? 0 : 1);
    }
}

TEST_F(ParseChunkTest, ChunkDroppedOutOfSequenceStillBecomesTheDuplicateReference)
{
    demuxOptions.verboseLevel = 1;
    parse(avChunk(100000, filler(8, 1)));
    // The timestamp jumps ahead by 4900000 ticks, about 54 seconds at 90 kHz, which puts the chunk
    // out of sequence.
    Bytes stray = avChunk(5000000, filler(8, 2), 1);
    parse(stray);
    parse(stray);
    finish();
    // The second copy is stopped by the duplicate test before its timestamps are judged, so the
    // sequence message appears once, not twice.
    EXPECT_EQ(countOf(text, "Nope... Not in sequence... Skipping it...\r\n\r\n"), 1);
    // The four numbers are the first bytes of the chunk: 3 0 is the count of its three records, 1
    // 0 the two bytes given to head().
    EXPECT_EQ(countOf(text, "\r\n**** We got a duplicate CHUNK. ( 3  0  1  0) Skipping... *****\r\n"), 1);
}

// ---------------------------------------------------------------------------------------
// The video writer

TEST_F(ParseChunkTest, VideoStartsAtTheSequenceHeaderAndSkipsPesHeaderRecords)
{
    demuxOptions.verboseLevel = 1;
    const Bytes before = filler(20, 0x01);
    const Bytes seq = seqStartBody(3, 40);
    const Bytes held1 = filler(30, 0x02);
    const Bytes held2 = filler(30, 0x03);
    const Bytes v1 = filler(50, 0x04);
    // Sixteen bytes is also the length of a PES header record. This one has another subtype and
    // must be written, so records are skipped by subtype and not by size.
    const Bytes sixteen = filler(16, 0x05);
    const Bytes seq2 = seqStartBody(0, 24);

    parse(ChunkBuilder()
              .add(kVideoRecord, 1, before)
              .add(kVideoRecord, kSeqStartSubtype, seq)
              .add(kVideoRecord, 8, held1)
              .build());
    EXPECT_EQ(ctx->view().videoState, HoldingSeq);
    // The hold counts the three bytes ahead of the start code as well; they are cut off only when
    // it is written out. The record before the sequence header is in neither the hold nor the
    // output.
    EXPECT_EQ(ctx->view().seqLength, seq.size() + held1.size());

    // The hold outlives the chunk: held2 is still added to it, and the first PES header record
    // ends it. From then on data goes straight to the file, as does seq2, which needs no second
    // hold.
    parse(ChunkBuilder()
              .add(kVideoRecord, 8, held2)
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000))
              .add(kVideoRecord, 8, v1)
              .add(kVideoRecord, 5, sixteen)
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(103003))
              .add(kVideoRecord, kSeqStartSubtype, seq2)
              .build());
    EXPECT_EQ(ctx->view().videoState, WritingVideo);
    finish();
    EXPECT_EQ(video, join({slice(seq, 3, seq.size()), held1, held2, v1, sixteen, seq2}));
    EXPECT_EQ(countOf(text, "PARSE_CHUNK: We found the SEQ header start!\r\n"), 1);
    // The dump shows three lead zeros followed by 00 00 01 b3. Five zeros stand before the 01, so
    // the search must settle on the last two of them, at offset 3.
    EXPECT_NE(text.find("Data =  0  0  0  0  0  1 b3 16 \r\nFound first B3 header at offset 3\r\n"), std::string::npos);
}

// Video that does not open with a sequence header would not decode: the writer waits for
// the next sequence-header record, whether the hold ends at a PES header record or
// outgrows its buffer.
TEST_F(ParseChunkTest, SequenceRecordWithoutStartCodeIsDumpedAndVideoWaitsForTheNextOne)
{
    // The values run from 0x10 to 0x21, so no start code can occur. Eighteen bytes are one more
    // than a dump row of 17, which puts 21 on a row of its own in the message checked below.
    Bytes seq(18);
    for (size_t i = 0; i < seq.size(); ++i)
        seq[i] = static_cast<unsigned char>(0x10 + i);
    const Bytes v1 = filler(50, 0x04);
    const Bytes good = seqStartBody(2, 40);
    const Bytes v2 = filler(60, 0x06);
    parse(ChunkBuilder()
              .add(kVideoRecord, kSeqStartSubtype, seq)
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000))
              .add(kVideoRecord, 8, v1)
              .build());
    // The PES header record ended the hold without a start code. The writer goes back to waiting,
    // so v1 is lost here and again at the head of the next chunk.
    EXPECT_EQ(ctx->view().videoState, WaitingForSeq);
    parse(ChunkBuilder()
              .add(kVideoRecord, 8, v1)
              .add(kVideoRecord, kSeqStartSubtype, good)
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(103003))
              .add(kVideoRecord, 8, v2)
              .build());
    finish();
    // Output begins at the start code of good, two bytes into that record; nothing from the failed
    // hold is left in front of it.
    EXPECT_EQ(video, concat(slice(good, 2, good.size()), v2));
    EXPECT_NE(sink.log.find("**** ERROR: Could not find the B3 header in the B3 packet. Sent Orvel a message with the "
                            "following block...\r\n"
                            "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 \r\n21 \r\n"),
              std::string::npos);
}

TEST_F(ParseChunkTest, SequenceRecordWithoutStartCodeTooLargeToHoldWritesNothing)
{
    // The two rounds overflow the hold in different ways. With 0 a single record of 2000 bytes is
    // already too large; with 100 the first record fits and the 1500 bytes after it do not.
    for (size_t held : {size_t(0), size_t(100)}) {
        SCOPED_TRACE(held);
        restart();
        Bytes seq = filler(held == 0 ? 2000 : held, 0x31); // no start code
        const Bytes big = filler(1500, 0x32);
        const Bytes good = seqStartBody(0, 30);
        const Bytes after = filler(20, 0x33);
        ChunkBuilder first;
        first.add(kVideoRecord, kSeqStartSubtype, seq);
        if (held != 0)
            first.add(kVideoRecord, 8, big);
        parse(first.build());
        // No PES header record has come yet: outgrowing the buffer ends the hold by itself.
        EXPECT_EQ(ctx->view().videoState, WaitingForSeq);
        parse(ChunkBuilder()
                  .add(kVideoRecord, kSeqStartSubtype, good)
                  .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000))
                  .add(kVideoRecord, 8, after)
                  .head(1, 0)
                  .build());
        finish();
        EXPECT_EQ(video, concat(good, after));
        // The later record with a start code must not add a second error.
        EXPECT_EQ(countOf(text, "**** ERROR: Could not find the B3 header in the B3 packet."), 1);
    }
}

TEST_F(ParseChunkTest, WriteSeqFromB3LooksOnlyAtTheFirstEightOffsets)
{
    struct Case {
        size_t lead;
        size_t length;
        int found;
    };
    const Case cases[] = {
        {0, 32, 0}, {7, 32, 7}, {8, 32, -1}, // the start code must begin in the first 8 bytes
        {0, 4, 0},                           // a bare start code is enough
        {1, 4, -1},                          // one that would run past the data is not read
        {0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lead * 100 + c.length);
        restart();
        Bytes data = seqStartBody(c.lead, c.length);
        // Heap copy of exactly `length` bytes, so that a read past it is caught.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[c.length]);
        if (c.length > 0)
            std::memcpy(exact.get(), data.data(), c.length);
        EXPECT_EQ(testAccess(*ctx).writeSeqFromB3(exact.get(), c.length, testAccess(*ctx).videoFile()), c.found);
        finish();
        EXPECT_EQ(video, c.found < 0 ? Bytes() : slice(data, static_cast<size_t>(c.found), c.length));
    }
}

TEST_F(ParseChunkTest, SequenceDataBeyondTheHoldIsWrittenInOrder)
{
    struct Case {
        const char *name;
        size_t seqSize;
        size_t nextSize;
    };
    // The hold takes 1024 bytes. 924 + 100 fills it to the last byte, so the 50 bytes after that
    // no longer fit; 1000 + 100 is already 76 too many; 2000 does not fit even into an empty hold.
    const Case cases[] = {
        {"fills the hold exactly", 924, 100},
        {"outgrows the hold", 1000, 100},
        {"larger than the hold by itself", 2000, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const Bytes seq = seqStartBody(0, c.seqSize);
        const Bytes next = filler(c.nextSize, 0x21);
        const Bytes more = filler(50, 0x22);
        const Bytes after = filler(30, 0x23);
        parse(ChunkBuilder()
                  .add(kVideoRecord, kSeqStartSubtype, seq)
                  .add(kVideoRecord, 8, next)
                  .add(kVideoRecord, 8, more)
                  .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000))
                  .add(kVideoRecord, 8, after)
                  .build());
        // The length must stay within the buffer even when more data arrived than it can take.
        EXPECT_LE(ctx->view().seqLength, kSeqBufferSize);
        finish();
        // The result is the same in all three cases: held bytes go out before the record that did
        // not fit, and that record is not lost.
        EXPECT_EQ(video, join({seq, next, more, after}));
    }
}

// A GOP header whose time code lacks its marker bit (between minutes and seconds) gets
// it, wherever the record goes out; every other byte is left as it came.
TEST_F(ParseChunkTest, GopHeaderMarkerBitIsSetAndNothingElseChanges)
{
    const Bytes picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    const Bytes markerSet = join({{0x00, 0x00, 0x01, 0xB8, 0x84, 0x28, 0x62, 0x40}, picture});
    Bytes markerClear = markerSet;
    markerClear[5] = 0x20;
    Bytes notGop = markerClear; // an extension start code, not a GOP header
    notGop[3] = 0xB5;
    const Bytes cut = slice(markerClear, 0, 5); // ends before the marker's byte
    enum Where { Written, Held, PastFullHold };
    struct Case {
        const char *name;
        Where where;
        Bytes record;
        Bytes expected;
    };
    const Case cases[] = {
        {"written, bit clear", Written, markerClear, markerSet},
        {"written, bit set", Written, markerSet, markerSet},
        {"held with the sequence header, bit clear", Held, markerClear, markerSet},
        {"held with the sequence header, bit set", Held, markerSet, markerSet},
        {"past a full hold, bit clear", PastFullHold, markerClear, markerSet},
        {"written, no GOP start code", Written, notGop, notGop},
        {"held, no GOP start code", Held, notGop, notGop},
        {"written, cut before the marker", Written, cut, cut},
        {"held, cut before the marker", Held, cut, cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // A hold that the GOP record no longer fits in goes out at once.
        const Bytes seq = seqStartBody(0, c.where == PastFullHold ? kSeqBufferSize - 4 : 40);
        const Bytes after = filler(30, 0x23);
        ChunkBuilder chunk;
        chunk.add(kVideoRecord, kSeqStartSubtype, seq);
        if (c.where == Written)
            chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000));
        chunk.add(kVideoRecord, kGopSubtype, c.record);
        if (c.where != Written)
            chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000));
        chunk.add(kVideoRecord, 8, after);
        parse(chunk.build());
        finish();
        EXPECT_EQ(video, join({seq, c.expected, after}));
    }
}

// ---------------------------------------------------------------------------------------
// The audio writer

TEST_F(ParseChunkTest, AudioFramesAreWrittenWithoutTheirPesHeaders)
{
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72), f2 = frameBody(0x73);
    // The stamps are 2160 ticks apart, which is 24 ms at 90 kHz, the length of a Layer II frame of
    // 1152 samples at 48 kHz.
    parse(ChunkBuilder()
              .add(kAudioRecord, 0, dtivoPacket(100000, f0))
              .add(kAudioRecord, 0, dtivoPacket(102160, f1))
              .add(kAudioRecord, 0, dtivoPacket(104320, f2))
              .build());
    EXPECT_EQ(ctx->view().firstAudPTS, 100000u);
    finish();
    EXPECT_EQ(audio, join({f0, f1, f2}));
}

TEST_F(ParseChunkTest, FirstAudioPacketTooEarlyForTheVideoIsDropped)
{
    struct Case {
        const char *name;
        uint32_t firstVid;
        uint32_t step;
        std::vector<uint32_t> packets;
        uint32_t firstAud; // kNoPts: nothing written
    };
    // Half of the step of 2160 is 1080, so the earliest stamp taken is 100000 - 1080 = 98920, and
    // 98919 is dropped. In the last case 95000 and 97160 fall below that limit and 99320 starts
    // the audio. Without a video timestamp there is nothing to compare with, so even a very late
    // packet is dropped.
    const Case cases[] = {
        {"half a step before the video", 100000, 2160, {98920}, 98920},
        {"one tick more than half a step", 100000, 2160, {98919}, kNoPts},
        {"after the video", 100000, 2160, {250000}, 250000},
        {"no video timestamp at all", kNoPts, 2160, {100000, 4000000000u}, kNoPts},
        {"the first packet in time is taken", 100000, 2160, {95000, 97160, 99320}, 99320},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        demuxOptions.verboseLevel = 1;
        // The first video timestamp and the step are set by hand, so the chunk needs no video
        // record and the limit depends on the case alone.
        testAccess(*ctx).firstVidPTS() = c.firstVid;
        testAccess(*ctx).standardAudioDiff() = c.step;
        ChunkBuilder chunk;
        for (uint32_t pts : c.packets)
            chunk.add(kAudioRecord, 0, dtivoPacket(pts, frameBody(static_cast<unsigned char>(pts))));
        parse(chunk.build());
        EXPECT_EQ(ctx->view().firstAudPTS, c.firstAud);
        EXPECT_EQ(ctx->view().audioStarted, c.firstAud != kNoPts);
        finish();
        // Once audio has started, later packets are no longer tested, so the expected count is the
        // packets from firstAud on. A plain comparison is enough because no stamp in these cases
        // wraps.
        size_t written = 0;
        for (uint32_t pts : c.packets)
            if (c.firstAud != kNoPts && pts >= c.firstAud)
                ++written;
        EXPECT_EQ(audio.size(), written * kFrame);
        // Each packet that is not written must leave one message of its own, so none disappears
        // silently.
        size_t dropped = c.packets.size() - written;
        EXPECT_EQ(static_cast<size_t>(countOf(text, "Dumping a 'too early' audio packet.\r\n")), dropped);
    }
}

TEST_F(ParseChunkTest, FirstAudioPacketIsJudgedTooEarlyTheSameAcrossTheWrap)
{
    // The cases above, with the wrap between any two of their timestamps, and with all of
    // them just below it, where a packet's timestamp plus a step wraps although the
    // packet and the video do not.
    struct Case {
        const char *name;
        uint32_t firstVid;
        std::vector<uint32_t> packets;
        int firstWritten; // index of the first packet written, -1 for none
    };
    // The step is not set here: the limits assume the 2160 ticks that the fixture starts with, so
    // 98920 is again the last stamp in time.
    const Case cases[] = {
        {"half a step before the video", 100000, {98920}, 0},
        {"one tick more than half a step", 100000, {98919}, -1},
        {"a step after the video", 100000, {102160}, 0},
        {"the first packet in time is taken", 100000, {95000, 97160, 99320, 101480}, 2},
        {"no video timestamp at all", kNoPts, {95000, 97160, 99320, 101480}, -1},
    };
    for (const Case &c : cases) {
        // The video timestamp belongs in the list too, so that the wrap can also fall between it
        // and a packet.
        std::vector<uint32_t> stamps = c.packets;
        stamps.push_back(c.firstVid);
        for (uint32_t after : wrapPoints(stamps)) {
            SCOPED_TRACE(std::string(c.name) + ", wrap after " + std::to_string(after));
            // Each stamp passes through the same shift, which keeps the distances between them, so
            // the verdict must not change with the place of the wrap.
            WrapShift w(after);
            restart();
            demuxOptions.verboseLevel = 1;
            testAccess(*ctx).firstVidPTS() = w(c.firstVid);
            ChunkBuilder chunk;
            for (uint32_t pts : c.packets)
                chunk.add(kAudioRecord, 0, dtivoPacket(w(pts), frameBody(static_cast<unsigned char>(pts))));
            parse(chunk.build());
            EXPECT_EQ(ctx->view().audioStarted, c.firstWritten >= 0);
            EXPECT_EQ(ctx->view().firstAudPTS, c.firstWritten >= 0 ? w(c.packets[c.firstWritten]) : kNoPts);
            finish();
            // The index of the first written packet is also the number dropped ahead of it. With
            // index 2 of four packets, two are dropped and two frames remain.
            size_t dropped = c.firstWritten >= 0 ? static_cast<size_t>(c.firstWritten) : c.packets.size();
            EXPECT_EQ(audio.size(), (c.packets.size() - dropped) * kFrame);
            EXPECT_EQ(static_cast<size_t>(countOf(text, "Dumping a 'too early' audio packet.\r\n")), dropped);
        }
    }
}

TEST_F(ParseChunkTest, FramesShortOfTheStandardLengthArePadded)
{
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72);
    struct Case {
        const char *name;
        uint32_t frameLength;
        std::vector<Bytes> records;
        Bytes expected;
        const char *message; // level-1 detail, or nullptr for none
    };
    // Padding is settled when the next packet begins: 92 bytes written of 96 gives 4 zeros, and 40
    // of 96 gives 56. The last frame has no packet after it, so with a standard length of 196 only
    // f0 gets its 100 zeros. A frame 4 bytes too long is logged as -4 but is neither padded nor
    // cut. In the last case the missing 4 bytes arrive ahead of the next header and complete the
    // frame, so no zeros are added.
    const Case cases[] = {
        {"whole frames", kFrame, {dtivoPacket(100000, f0), dtivoPacket(102160, f1)}, join({f0, f1}), nullptr},
        {"a frame 4 bytes short",
         kFrame,
         {dtivoPacket(100000, slice(f0, 0, kFrame - 4)), dtivoPacket(102160, f1)},
         join({slice(f0, 0, kFrame - 4), Bytes(4, 0), f1}),
         "We have written 92 bytes and we needed to write 96 bytes...\r\nWrite out 4 padding 0's\r\n"},
        // Short enough to be held as a split packet, but the next record opens a packet of
        // its own: no PES header may reach the output.
        {"a frame held as short, then a whole packet",
         kFrame,
         {dtivoPacket(100000, slice(f0, 0, 40)), dtivoPacket(102160, f1)},
         join({slice(f0, 0, 40), Bytes(kFrame - 40, 0), f1}),
         "Write out 56 padding 0's\r\n"},
        {"frames 100 bytes short",
         kFrame + 100,
         {dtivoPacket(100000, f0), dtivoPacket(102160, f1)},
         join({f0, Bytes(100, 0), f1}),
         "Write out 100 padding 0's\r\n"},
        {"a frame longer than the standard",
         kFrame,
         {dtivoPacket(100000, frameBody(0x71, kFrame + 4)), dtivoPacket(102160, f1)},
         join({frameBody(0x71, kFrame + 4), f1}),
         "Write out -4 padding 0's\r\n"},
        {"the end of a frame ahead of the next header",
         kFrame,
         {dtivoPacket(100000, slice(f0, 0, 92)), concat(slice(f0, 92, kFrame), dtivoPacket(102160, f1))},
         join({f0, f1}),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        demuxOptions.verboseLevel = 1;
        testAccess(*ctx).standardFrameLength() = c.frameLength;
        ChunkBuilder chunk;
        for (const Bytes &record : c.records)
            chunk.add(kAudioRecord, 0, record);
        parse(chunk.build());
        finish();
        EXPECT_EQ(audio, c.expected);
        if (c.message != nullptr) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        } else {
            // A null message means that no padding may be reported at all, not just that the text
            // is left unchecked.
            EXPECT_EQ(text.find("padding 0's"), std::string::npos) << text;
        }
    }
}

TEST_F(ParseChunkTest, StandalonePesHeaderRecordIsJoinedWithItsFrame)
{
    makeStandalone();
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72), f2 = frameBody(0x73);
    // Each header record is too short to be a packet, so it is held until the frame record after
    // it arrives. The last one has no frame in this chunk and stays held when the chunk ends.
    parse(ChunkBuilder()
              .add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(100000))
              .add(kAudioRecord, 0, f0)
              .add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(102160))
              .add(kAudioRecord, 0, f1)
              .add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(104320))
              .build());
    EXPECT_TRUE(ctx->view().audioCarryPending);
    parse(ChunkBuilder().add(kAudioRecord, 0, f2).build());
    // The frame alone completes the pair from the chunk before, and its arrival empties the carry.
    EXPECT_FALSE(ctx->view().audioCarryPending);
    EXPECT_EQ(ctx->view().firstAudPTS, 100000u);
    finish();
    EXPECT_EQ(audio, join({f0, f1, f2}));
}

TEST_F(ParseChunkTest, DTivoPacketCutAtTheChunkEndIsJoinedWithTheNextChunk)
{
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72), f2 = frameBody(0x73);
    const Bytes p0 = dtivoPacket(100000, f0);
    const Bytes p1 = dtivoPacket(102160, f1);
    // The first chunk is full: only the first 50 bytes of its last packet fit.
    const size_t inside = 50;
    // The filler takes what is left after the head, four table entries, the video header, p0 and
    // the 50 bytes. The cut packet therefore ends exactly at the chunk end. If a record is added
    // to this chunk, the 4 must change with it.
    const size_t fill = kTyChunkSize - (kChunkHeadSize + 4 * kRecordEntrySize) - kPesRecordSize - p0.size() - inside;
    parse(ChunkBuilder()
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000))
              .add(kAudioRecord, 0, p0)
              .add(kVideoRecord, 8, filler(fill, 0x10))
              .add(kAudioRecord, 0, slice(p1, 0, inside))
              .build());
    EXPECT_TRUE(ctx->view().audioCarryPending);
    EXPECT_EQ(ctx->view().audioCarryLength, inside);
    // The video record comes before the rest of the audio packet on purpose: video between the two
    // parts must not disturb the carried bytes.
    parse(ChunkBuilder()
              .add(kVideoRecord, kVideoPesSubtype, videoPesRecord(102160))
              .add(kAudioRecord, 0, slice(p1, inside, p1.size()))
              .add(kAudioRecord, 0, dtivoPacket(104320, f2))
              .build());
    finish();
    EXPECT_EQ(audio, join({f0, f1, f2}));
}

TEST_F(ParseChunkTest, ShortAudioRecordsAreHeldOnlyWhenTheyMayStartAPacket)
{
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72);
    struct Case {
        const char *name;
        Bytes stray;
        Bytes expected;
    };
    // The strays differ by one byte in length. At 10 bytes the record is dropped for want of a
    // start code; at 9 it is held although it has none either.
    const Case cases[] = {
        {"10 bytes without a start code are dropped", filler(10, 0x33), join({f0, f1})},
        // 9 bytes are held, and go out ahead of the next header as the end of a frame.
        {"9 bytes are held", filler(9, 0x33), join({f0, filler(9, 0x33), f1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        parse(ChunkBuilder()
                  .add(kAudioRecord, 0, dtivoPacket(100000, f0))
                  .add(kAudioRecord, 0, c.stray)
                  .add(kAudioRecord, 0, dtivoPacket(102160, f1))
                  .build());
        finish();
        EXPECT_EQ(audio, c.expected);
    }
}

TEST_F(ParseChunkTest, StreamWithoutAudioInItsAnalysisTakesEveryRecordAsAPacket)
{
    // No audio in the first chunks leaves standardAudioSize 0: no record is then short,
    // and no PES header may reach the output.
    testAccess(*ctx).standardAudioSize() = 0;
    const Bytes f0 = frameBody(0x71), f1 = frameBody(0x72), f2 = frameBody(0x73);
    parse(ChunkBuilder()
              .add(kAudioRecord, 0, dtivoPacket(100000, f0))
              .add(kAudioRecord, 0, dtivoPacket(102160, f1))
              .add(kAudioRecord, 0, dtivoPacket(104320, f2))
              .build());
    finish();
    EXPECT_EQ(audio, join({f0, f1, f2}));
}

TEST_F(ParseChunkTest, PacketWithoutAFrameHeaderIsReportedAndDropped)
{
    const Bytes f0 = frameBody(0x71), f2 = frameBody(0x73);
    Bytes broken = dtivoPacket(102160, frameBody(0x72));
    // The index skips the packet's header and lands on the second byte of the frame, so the sync
    // word FF FD becomes FF 00 while all lengths stay correct.
    broken[mpeg1AudioHeader(0).size() + 1] = 0x00; // no FF FD sync
    parse(ChunkBuilder()
              .add(kAudioRecord, 0, dtivoPacket(100000, f0))
              .add(kAudioRecord, 0, broken)
              .add(kAudioRecord, 0, dtivoPacket(104320, f2))
              .build());
    finish();
    // The broken frame is left out whole. The gap is not filled with zeros, because f0 before it
    // was complete.
    EXPECT_EQ(audio, join({f0, f2}));
    EXPECT_EQ(countOf(sink.log, "Error. We did not find an embedded audio header!\r\n"), 1);
}

TEST_F(ParseChunkTest, HugeReferenceSizeStillKeepsPesHeadersOutOfTheAudio)
{
    // A Standalone analysis that met a huge audio record makes every later record look
    // short, so header and frame records are joined. A header record opens the next packet,
    // so the held pair goes out before it: only frames reach the output, and the last pair
    // is still held.
    makeStandalone();
    // No record comes near 100000 bytes, so each one counts as short and goes through the carry.
    testAccess(*ctx).standardAudioSize() = 100000;
    std::vector<Bytes> frames;
    ChunkBuilder chunk;
    for (int i = 0; i < 60; ++i) {
        frames.push_back(frameBody(static_cast<unsigned char>(i)));
        chunk.add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(100000 + 2160 * static_cast<uint32_t>(i)));
        chunk.add(kAudioRecord, 0, frames.back());
    }
    parse(chunk.build());
    Bytes expected;
    // Pair i goes out when header i + 1 arrives. Of the 60 pairs, 0 to 58 are written and pair 59
    // waits for a header that does not come.
    for (int i = 0; i < 59; ++i)
        expected = join({expected, frames[i]});
    EXPECT_TRUE(ctx->view().audioCarryPending);
    EXPECT_EQ(ctx->view().audioCarryLength, kPesRecordSize + kFrame);
    finish();
    // Finishing the stream does not write the held pair, so the audio ends with frame 58.
    EXPECT_EQ(audio, expected);
}

TEST_F(ParseChunkTest, JoinThatWouldOutgrowTheCarryBufferEndsThere)
{
    // Continuation records that open no packet are joined until the next one no longer
    // fits: the held bytes go out as one packet and that record starts afresh (a bare
    // frame, which starts no packet, is dropped).
    makeStandalone();
    testAccess(*ctx).standardAudioSize() = 100000;
    ChunkBuilder chunk;
    chunk.add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(100000));
    std::vector<Bytes> frames;
    // Fifty frames are more than the carry can take behind one header, so the overflow happens
    // inside this chunk.
    for (int i = 0; i < 50; ++i) {
        frames.push_back(frameBody(static_cast<unsigned char>(i)));
        chunk.add(kAudioRecord, 0, frames.back());
    }
    parse(chunk.build());
    // The header and 42 frames (4048 bytes) were held when frame 42 did not fit.
    const size_t held = (kAudioCarrySize - kPesRecordSize) / kFrame;
    Bytes expected;
    for (size_t i = 0; i < held; ++i)
        expected = join({expected, frames[i]});
    // Frames 42 to 49 each arrive with an empty carry. Having no header they are dropped and not
    // held, so nothing is pending at the end.
    EXPECT_FALSE(ctx->view().audioCarryPending);
    finish();
    EXPECT_EQ(audio, expected);
}

// ---------------------------------------------------------------------------------------
// Real audio from ffmpeg, packed as recorders pack it, comes out byte for byte.

namespace {

struct RealAudioCase {
    const char *name;
    const char *fixture;
    TivoKind kind;
    AudioType type;
    // Duration of one frame at 90 kHz: 2160 for 1152 Layer II samples at 48 kHz, 2880 for 1536
    // AC-3 samples.
    uint32_t frameTicks;
};

// Cuts a stream that begins at a frame header into whole frames, taking each length from the
// header itself. It stops at the first header that cannot be parsed and at a frame that runs past
// the end, and leaves the rest out. The caller compares with the complete stream, so a fixture
// with such a rest would fail there.
std::vector<Bytes> splitFrames(const Bytes &stream, AudioType type)
{
    std::vector<Bytes> frames;
    size_t pos = 0;
    // Five bytes must remain for the header parsers to read.
    while (pos + 5 <= stream.size()) {
        unsigned length = type == MpegLayerII ? parseLayer2Header(&stream[pos], 0) : parseAc3Header(&stream[pos], 0);
        if (length == 0 || pos + length > stream.size())
            break;
        frames.push_back(slice(stream, pos, pos + length));
        pos += length;
    }
    return frames;
}

} // namespace

TEST_F(ParseChunkTest, RealAudioSurvivesPacketsCutAtChunkEnds)
{
    const std::string fixtures = QUILLON_DEMUX_FIXTURES;
    if (fixtures.empty())
        GTEST_SKIP() << "ffmpeg was not found at configure time";
    const RealAudioCase cases[] = {
        {"DTivo Layer II", "tone48k192.mp2", DTivo, MpegLayerII, 2160},
        {"DTivo AC-3", "tone48k384.ac3", DTivo, DolbyDigital, 2880},
        {"Standalone Layer II", "tone48k192.mp2", Standalone, MpegLayerII, 2160},
    };
    for (const RealAudioCase &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Bytes stream = readBytes(fixtures + "/" + c.fixture);
        std::vector<Bytes> frames = splitFrames(stream, c.type);
        // Fatal on purpose: frames[0] is read below, and a handful of frames would not fill enough
        // chunks to try different cuts.
        ASSERT_GT(frames.size(), 10u);
        testAccess(*ctx).useKind(c.kind == Standalone ? StandaloneLayout : DTivoLayout, c.type);
        testAccess(*ctx).standardFrameLength() = static_cast<uint32_t>(frames[0].size());
        testAccess(*ctx).standardAudioDiff() = c.frameTicks;
        // Equal to the stamp of the first frame, so that frame is in time and the output can match
        // the stream from its first byte.
        testAccess(*ctx).firstVidPTS() = 90000;

        // Records as the recorder writes them.
        std::vector<std::pair<unsigned, Bytes>> records;
        // Each frame becomes one packet. Standalone splits it into a header record and a frame
        // record; otherwise both share a record, with stream id 0xBD, private stream 1, for AC-3.
        for (size_t i = 0; i < frames.size(); ++i) {
            uint32_t pts = 90000 + c.frameTicks * static_cast<uint32_t>(i);
            if (c.kind == Standalone) {
                records.push_back({kAudioPesSubtype, standalonePesRecord(pts)});
                records.push_back({0, frames[i]});
            } else {
                Bytes header = c.type == DolbyDigital ? pesHeader(0xBD, pts) : mpeg1AudioHeader(pts);
                records.push_back({0, concat(header, frames[i])});
            }
        }
        // The size of a whole packet. In the Standalone case header and frame are each smaller
        // than this sum, so both count as short and are joined.
        size_t packet = c.kind == Standalone ? frames[0].size() + kPesRecordSize : records[0].second.size();
        testAccess(*ctx).standardAudioSize() = static_cast<uint32_t>(packet);

        // Five records to a chunk, so Standalone headers and frames fall into different
        // chunks, and every DTivo chunk ends inside a packet, cut at a different place.
        const size_t perChunk = 5;
        size_t next = 0;
        size_t cutAt = 0;
        for (int n = 0; next < records.size(); ++n) {
            ChunkBuilder chunk;
            // The number in the head keeps chunks with equal tables from being taken for
            // duplicates.
            chunk.head(static_cast<unsigned char>(n), 0);
            chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(90000 + 3003 * n));
            // next still points at the record that was cut, because writing its first part did not
            // advance it. The rest goes first among the audio records here, and only then is the
            // record counted as done.
            if (cutAt != 0) {
                chunk.add(kAudioRecord, 0, slice(records[next].second, cutAt, records[next].second.size()));
                ++next;
                cutAt = 0;
            }
            for (size_t k = 0; k < perChunk && next < records.size(); ++k, ++next)
                chunk.add(kAudioRecord, records[next].first, records[next].second);
            if (c.kind == DTivo && next < records.size()) {
                // The cut moves by 37 bytes per chunk, 20, 57, 94 and so on, and the remainder
                // keeps it at least 20 bytes from the start and more than 20 from the end. A cut
                // leaves next below the record count, so another chunk always follows and no
                // packet stays half written.
                cutAt = 20 + 37 * static_cast<size_t>(n) % (records[next].second.size() - 40);
                chunk.add(kAudioRecord, 0, slice(records[next].second, 0, cutAt));
            }
            parse(chunk.build());
        }
        finish();
        EXPECT_EQ(audio, stream);
        EXPECT_EQ(ctx->view().firstAudPTS, 90000u);
    }
}

// ---------------------------------------------------------------------------------------
// Staying inside the buffers

TEST_F(ParseChunkTest, RecordsClaimingBytesPastTheChunkEndAreReadOnlyInsideIt)
{
    // Only the first 100 sizes are ever validated: the records after them may claim any
    // size. Every walk, at every verbose level, must stop at the chunk end.
    for (int level = 0; level <= 3; ++level) {
        for (unsigned type : {kVideoRecord, kAudioRecord, 3u}) {
            SCOPED_TRACE(level * 1000 + static_cast<int>(type));
            restart();
            demuxOptions.verboseLevel = level;
            testAccess(*ctx).videoState() = HoldingSeq;
            ChunkBuilder chunk;
            chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(100000));
            for (int i = 1; i < 120; ++i)
                chunk.add(kAudioRecord, 0, dtivoPacket(100000 + 2160 * i, frameBody(0x40)));
            chunk.add(type, kVideoPesSubtype, Bytes(), 0xFFFFF); // 1 MiB claimed
            chunk.add(kAudioRecord, 0, Bytes(), 0x80000);
            chunk.add(kVideoRecord, 8, Bytes(), 0xFFFFF);
            Bytes built = chunk.build();
            // The last records' bodies lie wholly or partly outside: copy the chunk to a
            // buffer of exactly its size so a read past it is caught.
            std::unique_ptr<unsigned char[]> exact(new unsigned char[kTyChunkSize]);
            std::memcpy(exact.get(), built.data(), kTyChunkSize);
            {
                QuietStdout quiet;
                testAccess(*ctx).ParseChunk(exact.get());
            }
            finish();
            EXPECT_LE(audio.size(), 120 * kFrame);
        }
    }
}

TEST_F(ParseChunkTest, ArbitraryChunksStayInsideEveryBuffer)
{
    // Damaged copies of well-formed chunks for each kind of stream, at the quiet level and
    // at the two levels that walk and dump the most.
    std::mt19937 random(20240101);
    const int kinds = 3;
    for (int kind = 0; kind < kinds; ++kind) {
        for (int level : {0, 2, 3}) {
            SCOPED_TRACE(kind * 10 + level);
            restart();
            demuxOptions.verboseLevel = level;
            if (kind == 1)
                makeStandalone();
            if (kind == 2)
                makeDolby();
            for (int round = 0; round < 12; ++round) {
                ChunkBuilder chunk;
                chunk.head(static_cast<unsigned char>(round), 0);
                chunk.add(kVideoRecord, kSeqStartSubtype, seqStartBody(0, 200));
                for (int i = 0; i < 30; ++i) {
                    uint32_t pts = 100000 + 2160 * static_cast<uint32_t>(round * 30 + i);
                    chunk.add(kVideoRecord, kVideoPesSubtype, videoPesRecord(pts));
                    chunk.add(kVideoRecord, 8, filler(500, static_cast<unsigned char>(i)));
                    if (kind == 1) {
                        chunk.add(kAudioRecord, kAudioPesSubtype, standalonePesRecord(pts));
                        chunk.add(kAudioRecord, 0, frameBody(0x40));
                    } else if (kind == 2) {
                        chunk.add(kAudioRecord, 0, dolbyPacket(pts));
                    } else {
                        chunk.add(kAudioRecord, 0, dtivoPacket(pts, frameBody(0x40)));
                    }
                }
                Bytes built = chunk.build();
                // Damage the table and the bodies; byte 0 and 1 too, so the count may lie.
                int flips = 1 + static_cast<int>(random() % 200);
                for (int f = 0; f < flips; ++f) {
                    size_t at = random() % 4 == 0 ? random() % (kChunkHeadSize + 16 * 140) : random() % kTyChunkSize;
                    built[at] = static_cast<unsigned char>(random());
                }
                std::unique_ptr<unsigned char[]> exact(new unsigned char[kTyChunkSize]);
                std::memcpy(exact.get(), built.data(), kTyChunkSize);
                {
                    QuietStdout quiet;
                    testAccess(*ctx).ParseChunk(exact.get());
                }
                EXPECT_LE(ctx->view().seqLength, kSeqBufferSize);
                EXPECT_LE(ctx->view().audioCarryLength, kAudioCarrySize);
            }
        }
    }
}
