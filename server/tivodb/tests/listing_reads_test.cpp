// Listings of images mounted in this process: what a listing reads (each
// directory and object once), and a sink that stops it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "image_fixture.h"
#include "listing.h"

namespace {

int to_string(void *context, const char *data, size_t length)
{
    static_cast<std::string *>(context)->append(data, length);
    return 0;
}

std::map<int32_t, int> g_reads;
void count_read(int32_t fsid)
{
    ++g_reads[fsid];
}

int refuse(void *context, const char *, size_t)
{
    ++*static_cast<int *>(context);
    return -1;
}

mfsimage::db_recording recording(int32_t fsid, int32_t program, int32_t part)
{
    mfsimage::db_recording r;
    r.fsid = fsid;
    r.program = program;
    r.parts = {part};
    r.date = 20500;
    r.time = 0;
    return r;
}

class ListingReads : public ::testing::Test {
protected:
    // count recordings, each with a program and a stream of its own (or all with
    // program 100000 when shared), the index a meta-directory when meta > 0.
    void make(int count, bool shared_program, uint32_t meta)
    {
        mfsimage::image_recipe recipe = small_image(dir_.file("disk"), 40000);
        recipe.zones = {zone(mfsimage::zone_inode, 64, 16384), zone(mfsimage::zone_media, 16448, 20000)};
        mfsimage::tivo_database db;
        db.meta = meta;
        db.location = mfsimage::db_location{0, 0, 0};
        for (int i = 0; i < count; ++i) {
            const int32_t program = shared_program ? 100000 : 100000 + i;
            if (!shared_program || i == 0)
                db.programs.push_back({program, "Title " + std::to_string(i), "", ""});
            recipe.objects.push_back(pattern_object(200000 + i, 512, uint64_t(i)));
            db.recordings.push_back(recording(300000 + i, program, 200000 + i));
        }
        recipe.database = db;
        build_image(recipe);
        mount({{"MFS_DEVICE", dir_.file("disk")}});
    }

    TempDir dir_;
};

TEST_F(ListingReads, EachDirectoryAndObjectIsReadOnce)
{
    struct Case {
        int count;
        uint32_t meta;
        uint32_t directories; // root, State, Recording, the index (and its directories)
    };
    for (const Case &c : {Case{1, 0, 4}, Case{300, 0, 4}, Case{300, 7, 4 + 43}}) {
        SCOPED_TRACE(std::to_string(c.count) + " recordings, meta " + std::to_string(c.meta));
        make(c.count, false, c.meta);
        std::string out;
        ListingStats stats;
        g_reads.clear();
        tivodb_set_read_observer(count_read);
        EXPECT_EQ(tivodb_list({to_string, &out}, &stats), c.count);
        tivodb_set_read_observer(nullptr);
        for (const auto &read : g_reads)
            EXPECT_EQ(read.second, 1) << "fsid " << read.first;
        EXPECT_EQ(g_reads.size(), size_t(stats.directories + stats.objects));
        EXPECT_EQ(stats.recordings, uint32_t(c.count));
        EXPECT_EQ(stats.directories, c.directories);
        // LocationConfig, then each recording and its program.
        EXPECT_EQ(stats.objects, 1u + 2u * uint32_t(c.count));
        EXPECT_EQ(out.find("<Title>:<Title 0>"), 0u);
    }
}

TEST_F(ListingReads, AProgramSharedByRecordingsInARowIsReadOnce)
{
    make(50, true, 0);
    std::string out;
    ListingStats stats;
    EXPECT_EQ(tivodb_list({to_string, &out}, &stats), 50);
    EXPECT_EQ(stats.objects, 1u + 50u + 1u);
    size_t titles = 0;
    for (size_t at = 0; (at = out.find("<Title>:<Title 0>", at)) != std::string::npos; ++at)
        ++titles;
    EXPECT_EQ(titles, 50u);
}

TEST_F(ListingReads, ASinkThatRefusesEndsTheListing)
{
    make(2000, false, 0);
    int calls = 0;
    ListingStats stats;
    tivodb_list({refuse, &calls}, &stats);
    EXPECT_EQ(calls, 1);
    // Only what filled the first output buffer was read.
    EXPECT_LT(stats.recordings, 100u);
}

} // namespace
