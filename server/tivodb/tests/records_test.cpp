// The directory and database object parsers on bytes our builder encodes, sound
// and spoilt: every walk stays inside the bytes it is given.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "big_endian.h"
#include "mfsimage.h"
#include "tydb.h"
#include "tydir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> names(const Bytes &bytes, uint32_t held)
{
    std::vector<std::string> out;
    TyDirWalk walk(bytes.data(), held);
    TyDirEntry e;
    while (walk.next(&e))
        out.push_back(std::string(reinterpret_cast<const char *>(e.name), e.name_length) + "=" +
                      std::to_string(e.fsid) + "/" + std::to_string(e.type));
    return out;
}

const Bytes kDirectory = mfsimage::encode_directory(
    {{30, 8, "c"}, {10, 4, "NowShowingByClassic"}, {20, 4, "NowShowing"}, {40, 2, "abcdefg"}});

TEST(TyDir, EntriesInNameOrderAndTheWalkEndsAtDamage)
{
    const std::vector<std::string> all = {"NowShowing=20/4", "NowShowingByClassic=10/4", "abcdefg=40/2", "c=30/8"};
    struct Case {
        const char *name;
        std::function<void(Bytes *)> spoil;
        uint32_t held; // 0: all the bytes
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"sound", [](Bytes *) {}, 0, all},
        {"the bytes end inside an entry", [](Bytes *) {}, 40, {"NowShowing=20/4"}},
        {"fewer bytes than the header", [](Bytes *) {}, 3, {}},
        {"the second entry's length under 8", [](Bytes *b) { (*b)[4 + (*b)[8] + 4] = 7; }, 0, {"NowShowing=20/4"}},
        {"the second entry's length 0", [](Bytes *b) { (*b)[4 + (*b)[8] + 4] = 0; }, 0, {"NowShowing=20/4"}},
        {"the used length ends inside the last entry",
         [](Bytes *b) { mfsimage::put_be16(b->data(), static_cast<uint16_t>(b->size() - 1)); },
         0,
         {all[0], all[1], all[2]}},
        {"a used length past the bytes", [](Bytes *b) { mfsimage::put_be16(b->data(), 0xFFFF); }, 0, all},
        {"a name without its NUL ends with its entry",
         [](Bytes *b) {
             // "abcdefg" fills its 16-byte entry with its NUL: write an h over the NUL.
             const size_t at = b->size() - 8 - 16;
             (*b)[at + 6 + 7] = 'h';
             (*b)[at + 6 + 8] = 'i';
             (*b)[at + 6 + 9] = 'j';
         },
         0,
         {all[0], all[1], "abcdefghij=40/2", all[3]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = kDirectory;
        c.spoil(&bytes);
        EXPECT_EQ(names(bytes, c.held ? c.held : uint32_t(bytes.size())), c.want);
    }
}

TEST(TyDir, FindMatchesWholeNamesOnlyAndTheMetaFlagIsSeen)
{
    const uint32_t n = uint32_t(kDirectory.size());
    EXPECT_EQ(tydir_find(kDirectory.data(), n, "NowShowing"), 20);
    EXPECT_EQ(tydir_find(kDirectory.data(), n, "NowShowingByClassic"), 10);
    EXPECT_EQ(tydir_find(kDirectory.data(), n, "NowShowingBy"), 0);
    EXPECT_EQ(tydir_find(kDirectory.data(), n, "C"), 0);
    EXPECT_FALSE(TyDirWalk(kDirectory.data(), n).is_meta());
    const Bytes meta = mfsimage::encode_directory({{5, 4, "a"}}, mfsimage::dir_meta_flag);
    EXPECT_TRUE(TyDirWalk(meta.data(), uint32_t(meta.size())).is_meta());
}

// A recording-like object: the primary subobject (8..), then one more.
Bytes sample_object()
{
    using namespace mfsimage;
    db_subobject primary;
    primary.type = 14;
    primary.primary = true;
    primary.id = 1;
    primary.attributes = {int_attribute(16, {4, 5}), string_attribute(17, {"first", "second"}),
                          reference_attribute(34, {{99, 10}, {99, 11}}), file_attribute(18, {1234, 1235})};
    db_subobject other;
    other.type = 39;
    other.id = 10;
    other.attributes = {int_attribute(16, {7})};
    return encode_object({other, primary});
}

TEST(TyDb, DamageOfAnyLengthIsRefused)
{
    struct Case {
        const char *name;
        std::function<void(Bytes *)> spoil;
        uint32_t cut; // held bytes less this
        bool ok;
    };
    // The first subobject starts at 8, its attribute at 24.
    const Case cases[] = {
        {"sound", [](Bytes *) {}, 0, true},
        {"cut short", [](Bytes *) {}, 4, false},
        {"held bytes under the header", [](Bytes *b) { b->resize(7); }, 0, false},
        {"total under 8", [](Bytes *b) { mfsimage::put_be32(b->data() + 4, 7); }, 0, false},
        {"total of the header alone", [](Bytes *b) { mfsimage::put_be32(b->data() + 4, 8); }, 0, true},
        {"total inside a subobject header", [](Bytes *b) { mfsimage::put_be32(b->data() + 4, 12); }, 0, false},
        {"subobject length 0", [](Bytes *b) { mfsimage::put_be16(b->data() + 8, 0); }, 0, false},
        {"subobject shorter than its header", [](Bytes *b) { mfsimage::put_be16(b->data() + 8, 12); }, 0, false},
        {"subobject past the object", [](Bytes *b) { mfsimage::put_be16(b->data() + 8, 0xFFF0); }, 0, false},
        {"attribute length 0", [](Bytes *b) { mfsimage::put_be16(b->data() + 24 + 2, 0); }, 0, false},
        {"attribute past its subobject", [](Bytes *b) { mfsimage::put_be16(b->data() + 24 + 2, 200); }, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = sample_object();
        c.spoil(&bytes);
        TyDbObject object;
        EXPECT_EQ(tydb_check(7, bytes.data(), uint32_t(bytes.size() - c.cut), &object) == 0, c.ok);
    }
}

TEST(TyDb, TheFirstValueOfEachKindAndTheReferencesInOrder)
{
    const Bytes bytes = sample_object();
    TyDbObject object;
    ASSERT_EQ(tydb_check(99, bytes.data(), uint32_t(bytes.size()), &object), 0);
    const int32_t primary = tydb_primary(object);
    ASSERT_GE(primary, 0);
    EXPECT_EQ(tydb_subobject_type(object, primary), 14);
    EXPECT_EQ(tydb_subobject(object, 10), 8);
    EXPECT_EQ(tydb_subobject(object, 12), -1);

    int32_t value = 0;
    EXPECT_EQ(tydb_int(object, primary, 16, &value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(tydb_int(object, primary, 17, &value), -1); // a string
    EXPECT_EQ(tydb_int(object, primary, 99, &value), -1); // none
    const unsigned char *text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(tydb_string(object, primary, 17, &text, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), length), "first");
    EXPECT_EQ(tydb_file(object, primary, 18, &value), 0);
    EXPECT_EQ(value, 1234);
    TyDbReference ref;
    ASSERT_EQ(tydb_reference(object, primary, 34, 1, &ref), 0);
    EXPECT_EQ(ref.fsid, 99);
    EXPECT_EQ(ref.subobject_id, 11);
    EXPECT_EQ(tydb_reference(object, primary, 34, 2, &ref), -1);
    EXPECT_EQ(tydb_reference(object, primary, 16, 0, &ref), -1); // an int
}

TEST(TyDb, ShortValuesAndStringsWithoutTheirNulStayInside)
{
    using namespace mfsimage;
    db_subobject s;
    s.type = 3;
    s.primary = true;
    db_attribute unterminated = string_attribute(17, {"abc"});
    unterminated.value.pop_back();
    db_attribute short_int = int_attribute(16, {1});
    short_int.value.resize(3);
    db_attribute short_ref = reference_attribute(20, {{1, 2}});
    short_ref.value.resize(7);
    s.attributes = {unterminated, short_int, short_ref};
    const Bytes bytes = encode_object({s});
    TyDbObject object;
    ASSERT_EQ(tydb_check(1, bytes.data(), uint32_t(bytes.size()), &object), 0);
    const int32_t primary = tydb_primary(object);
    const unsigned char *text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(tydb_string(object, primary, 17, &text, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), length), "abc");
    int32_t value = 0;
    EXPECT_EQ(tydb_int(object, primary, 16, &value), -1);
    TyDbReference ref;
    EXPECT_EQ(tydb_reference(object, primary, 20, 0, &ref), -1);
}

TEST(TyDb, AnObjectWithoutAPrimarySubobject)
{
    mfsimage::db_subobject s;
    s.type = 14;
    const Bytes bytes = mfsimage::encode_object({s});
    TyDbObject object;
    ASSERT_EQ(tydb_check(1, bytes.data(), uint32_t(bytes.size()), &object), 0);
    EXPECT_EQ(tydb_primary(object), -1);
}

} // namespace
