// The account that keeps audio and video in step, fed an hour of exact timestamps as the
// split feeds it: a stream without a break must never be stepped, however its records
// are cut at chunk ends and wherever its pictures lie in them, and pictures lost from the
// video alone must be made up for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mpeg_headers.h"
#include "step_account.h"

namespace {

constexpr int64_t kTicks = 90000;
constexpr unsigned kI = 1, kP = 2, kB = 3;

struct StreamCase {
    const char *name;
    unsigned frameRateCode; // of the sequence header
    int64_t rateNum, rateDen;
    int64_t sampleRate; // Layer II, 1152 samples a frame
    bool bPictures;     // IBBP in groups of three, else I and P only
    uint32_t startPts;
    size_t cut;      // bytes of a picture header left in the chunk that ends inside it (0: none)
    int cutEvery;    // every so many pictures a chunk ends in the record
    bool audioInCut; // an audio frame comes between the two pieces
    int64_t lostAt;  // pictures (decode order) from here are lost from the video alone
    int lost;
    // I pictures come behind a sequence header and a GOP header in one record (Series 2).
    bool groupRecord = false;
    size_t cutAgain = 0; // bytes of the header in a second, short piece after the first
};

// The display index and coding type of the picture `d` in decoding order.
void pictureAt(const StreamCase &c, int64_t d, int64_t *display, unsigned *type)
{
    if (!c.bPictures) {
        *display = d;
        *type = d % 15 == 0 ? kI : kP;
        return;
    }
    if (d == 0) {
        *display = 0;
        *type = kI;
        return;
    }
    int64_t group = (d - 1) / 3 + 1, slot = (d - 1) % 3;
    *display = slot == 0 ? 3 * group : 3 * group - 3 + slot;
    *type = slot != 0 ? kB : *display % 15 == 0 ? kI : kP;
}

// Ticks at `n` periods of den/num seconds, rounded as an encoder's clock would.
int64_t ticksAt(int64_t n, int64_t num, int64_t den)
{
    return (n * kTicks * den + num / 2) / num;
}

// A picture's record, and where its picture header starts in it.
std::vector<unsigned char> pictureRecord(int64_t display, unsigned type, bool group, size_t *header)
{
    std::vector<unsigned char> r;
    if (group && type == kI) {
        // 720x480, 4:3, 29.97; then a GOP header. Neither holds a picture start code.
        const unsigned char heads[] = {0,    0,    1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF,
                                       0xE0, 0x00, 0, 0,    1,    0xB8, 0x00, 0x08, 0x00, 0x00};
        r.assign(heads, heads + sizeof heads);
    }
    *header = r.size();
    unsigned tr = static_cast<unsigned>(display % 1024);
    const unsigned char picture[] = {
        0,    0,   1, 0, static_cast<unsigned char>(tr >> 2), static_cast<unsigned char>((tr & 3) << 6 | type << 3 | 7),
        0xFF, 0xF8};
    r.insert(r.end(), picture, picture + sizeof picture);
    // A slice after the header, as the rest of a picture's bytes.
    const unsigned char slice[] = {0, 0, 1, 1, 0x12, 0x34};
    r.insert(r.end(), slice, slice + sizeof slice);
    r.resize(r.size() + 200, 0x5A);
    return r;
}

struct Outcome {
    int corrections, added, dropped;
};

Outcome runHour(const StreamCase &c)
{
    StepAccount account;
    account.setVideoPeriod(videoFrameTicks(c.frameRateCode));
    const double audioPeriod = 1152.0 * kTicks / c.sampleRate;
    const int64_t pictures = 3600 * c.rateNum / c.rateDen;
    int64_t audioIndex = 0;
    auto audioUpTo = [&](int64_t t) {
        while (ticksAt(audioIndex, c.sampleRate, 1152) < t) {
            uint32_t pts = c.startPts + static_cast<uint32_t>(ticksAt(audioIndex, c.sampleRate, 1152));
            account.audioFrame(pts, audioPeriod, true);
            ++audioIndex;
        }
    };
    for (int64_t d = 0; d < pictures; ++d) {
        int64_t display;
        unsigned type;
        pictureAt(c, d, &display, &type);
        // The audio leads the picture's decoding time by a little, as a recorder muxes it.
        audioUpTo(ticksAt(d, c.rateNum, c.rateDen) + 9000);
        if (d >= c.lostAt && d < c.lostAt + c.lost)
            continue;
        account.videoPts(c.startPts + static_cast<uint32_t>(ticksAt(display, c.rateNum, c.rateDen)));
        size_t header = 0;
        std::vector<unsigned char> record = pictureRecord(display, type, c.groupRecord, &header);
        if (c.cut > 0 && d % c.cutEvery == c.cutEvery - 1) {
            size_t cut = header + c.cut;
            account.videoWritten(record.data(), cut);
            account.videoWritten(record.data(), 0); // an empty piece beside a PES header
            if (c.audioInCut)
                audioUpTo(ticksAt(audioIndex + 1, c.sampleRate, 1152));
            if (c.cutAgain > 0) {
                account.videoWritten(record.data() + cut, c.cutAgain);
                cut += c.cutAgain;
            }
            account.videoWritten(record.data() + cut, record.size() - cut);
        } else {
            account.videoWritten(record.data(), record.size());
        }
    }
    return {account.corrections(), account.framesAdded(), account.framesDropped()};
}

const uint32_t kNearWrap = 0xFFFFFFFFu - 600 * kTicks; // wraps ten minutes in

const StreamCase kUnbroken[] = {
    {"uncut 29.97 48k", 4, 30000, 1001, 48000, true, 900000, 0, 1, false, -1, 0},
    {"cut after 1 byte", 4, 30000, 1001, 48000, true, 900000, 1, 97, false, -1, 0},
    {"cut after 2 bytes", 4, 30000, 1001, 48000, true, 900000, 2, 89, false, -1, 0},
    {"cut after 3 bytes", 4, 30000, 1001, 48000, true, 900000, 3, 83, true, -1, 0},
    {"cut after the start code", 4, 30000, 1001, 48000, true, 900000, 4, 79, false, -1, 0},
    {"cut before the coding type", 4, 30000, 1001, 48000, true, 900000, 5, 73, true, -1, 0},
    {"cut after 1 byte, every picture", 4, 30000, 1001, 48000, true, 900000, 1, 1, true, -1, 0},
    {"23.976 44.1k cut after 2 bytes", 1, 24000, 1001, 44100, true, 900000, 2, 61, true, -1, 0},
    {"25 32k cut after 1 byte", 3, 25, 1, 32000, true, 900000, 1, 59, false, -1, 0},
    {"no B pictures cut after 3 bytes", 4, 30000, 1001, 48000, false, 900000, 3, 53, true, -1, 0},
    {"PTS wrap 59.94 44.1k cut after 1 byte", 7, 60000, 1001, 44100, true, kNearWrap, 1, 67, false, -1, 0},
    {"cut after 1 byte, then 2 more", 4, 30000, 1001, 48000, true, 900000, 1, 43, true, -1, 0, false, 2},
    {"Series 2 groups, uncut, 32k", 4, 30000, 1001, 32000, true, 900000, 0, 1, false, -1, 0, true},
    {"Series 2 groups, cut in the I header", 4, 30000, 1001, 32000, true, 900000, 3, 7, true, -1, 0, true},
    {"Series 2 groups, cut before the coding type", 4, 30000, 1001, 32000, true, 900000, 5, 11, false, -1, 0, true},
    {"Series 2 groups, no B pictures", 4, 30000, 1001, 32000, false, 900000, 2, 41, true, -1, 0, true, 1},
};

const StreamCase kVideoLost[] = {
    {"3 pictures lost", 4, 30000, 1001, 48000, true, 900000, 0, 1, false, 40000, 3},
    {"6 pictures lost, cuts after 2 bytes", 4, 30000, 1001, 48000, true, 900000, 2, 71, true, 40000, 6},
    {"5 pictures lost, no B pictures", 4, 30000, 1001, 48000, false, 900000, 1, 67, false, 40000, 5},
    {"3 pictures lost, 25 44.1k", 3, 25, 1, 44100, true, 900000, 3, 61, true, 30000, 3},
    {"4 pictures lost, Series 2 groups", 4, 30000, 1001, 32000, true, 900000, 4, 7, false, 40000, 4, true},
};

} // namespace

TEST(StepAccountTest, AnHourWithoutABreakIsNeverStepped)
{
    for (const StreamCase &c : kUnbroken) {
        SCOPED_TRACE(c.name);
        Outcome o = runHour(c);
        EXPECT_EQ(o.corrections, 0);
        EXPECT_EQ(o.added, 0);
        EXPECT_EQ(o.dropped, 0);
    }
}

TEST(StepAccountTest, PicturesLostFromTheVideoAloneAreMadeUpForOnce)
{
    for (const StreamCase &c : kVideoLost) {
        SCOPED_TRACE(c.name);
        Outcome o = runHour(c);
        double lostTicks = c.lost * videoFrameTicks(c.frameRateCode);
        EXPECT_EQ(o.corrections, 1);
        EXPECT_EQ(o.added, 0);
        EXPECT_EQ(o.dropped, std::lround(lostTicks / (1152.0 * kTicks / c.sampleRate)));
    }
}
