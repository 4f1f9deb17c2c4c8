// The archive index as read from and written to disk, the folder's lock, and the metadata
// beside a .ty.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "archive_index.h"
#include "file_system.h"
#include "metadata_file.h"
#include "show_record.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kHead = "fsid\tfsids\tfile\tbytes\tarchived\n";
const std::string kLine = "9001\t1001/1002\tNova-Stars.ty\t262144\t2027-01-02T03:04:05Z\n";

struct IndexCase {
    const char *name;
    std::string text;
    long result;    // 0, or the damaged line
    size_t entries; // when read
};

class IndexText : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexText, IsReadOrNamesItsFirstDamagedLine)
{
    const IndexCase &c = GetParam();
    // A copy of exactly the text's bytes, so that a read past its end is caught by the sanitizer.
    std::unique_ptr<char[]> bytes(new char[c.text.size() + 1]);
    std::memcpy(bytes.get(), c.text.data(), c.text.size());
    ArchiveIndex index;
    EXPECT_EQ(parseArchiveIndex(bytes.get(), c.text.size(), &index), c.result);
    if (c.result == 0) {
        EXPECT_EQ(index.entries.size(), c.entries);
        EXPECT_EQ(formatArchiveIndex(index), c.text.empty() || c.text.back() == '\n' ? c.text : c.text + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IndexText,
    ::testing::Values(IndexCase{"HeaderOnly", kHead, 0, 0}, IndexCase{"TwoLines", kHead + kLine + kLine, 0, 2},
                      IndexCase{"EmptyFieldsAreFields", kHead + "\t\tx.ty\t0\t\n", 0, 1},
                      IndexCase{"LastLineWithoutLineEnd", kHead + kLine.substr(0, kLine.size() - 1), 0, 1},
                      IndexCase{"Empty", "", 1, 0},
                      IndexCase{"WrongHeader", "fsid\tfsids\tfile\tbytes\n" + kLine, 1, 0},
                      IndexCase{"HeaderWithCarriageReturn", "fsid\tfsids\tfile\tbytes\tarchived\r\n", 1, 0},
                      IndexCase{"FourFields", kHead + kLine + "9001\t1001\tx.ty\t5\n", 3, 0},
                      IndexCase{"SixFields", kHead + "9001\t1001\tx.ty\t5\tt\textra\n", 2, 0},
                      IndexCase{"BytesNotANumber", kHead + "9001\t1001\tx.ty\t12a\tt\n", 2, 0},
                      IndexCase{"BytesSigned", kHead + "9001\t1001\tx.ty\t-5\tt\n", 2, 0},
                      IndexCase{"BytesEmpty", kHead + "9001\t1001\tx.ty\t\tt\n", 2, 0},
                      IndexCase{"BytesPast64Bits", kHead + "9001\t1001\tx.ty\t18446744073709551616\tt\n", 2, 0},
                      IndexCase{"EmptyLineInside", kHead + kLine + "\n" + kLine, 3, 0},
                      IndexCase{"ATruncatedLine", kHead + kLine + "9001\t10", 3, 0}),
    [](const ::testing::TestParamInfo<IndexCase> &param) { return std::string(param.param.name); });

TEST(IndexFile, IsReplacedWholeAndAMissingOneIsEmpty)
{
    quillontest::TempDir dir;
    std::string folder = dir.path() + "/";
    ArchiveIndex index;
    std::string error;
    EXPECT_EQ(readArchiveIndex(folder + kIndexName, &index, &error), 0);
    EXPECT_TRUE(index.entries.empty());

    index.entries.push_back(IndexEntry{"9001", "1001/1002", "Nova-Stars.ty", 262144, "2027-01-02T03:04:05Z"});
    // A temporary file left by a killed run is overwritten, not appended to.
    ASSERT_TRUE(quillontest::writeFile(folder + kIndexTempName, "left over"));
    ASSERT_EQ(writeArchiveIndex(folder, index, &error), 0) << error;
    EXPECT_EQ(quillontest::readFile(folder + kIndexName), kHead + kLine);
    EXPECT_FALSE(fs::exists(folder + kIndexTempName));
    ArchiveIndex back;
    EXPECT_EQ(readArchiveIndex(folder + kIndexName, &back, &error), 0);
    ASSERT_NE(back.find("9001", "1001/1002"), nullptr);
    // A changed fsid list is another recording.
    EXPECT_EQ(back.find("9001", "1001"), nullptr);

    // A folder that takes no files: the old index stays as it was.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    index.entries.push_back(index.entries[0]);
    int written = writeArchiveIndex(folder, index, &error);
    fs::permissions(dir.path(), fs::perms::owner_all);
    if (written == 0)
        GTEST_SKIP() << "this user writes into read-only folders";
    EXPECT_EQ(quillontest::readFile(folder + kIndexName), kHead + kLine);
}

TEST(FolderLock, IsHeldUntilReleased)
{
    quillontest::TempDir dir;
    std::string path = dir.path() + "/" + kLockName;
    bool held = false;
    std::string error;
    FileLock *first = lockFile(path, &held, &error);
    ASSERT_NE(first, nullptr) << error;
    FileLock *second = lockFile(path, &held, &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(held);
    unlockFile(first);
    second = lockFile(path, &held, &error);
    EXPECT_NE(second, nullptr) << error;
    unlockFile(second);
}

TEST(Metadata, HoldsTheListingsFieldsOneLineEach)
{
    ShowRecord record;
    record.title = "Nova";
    record.episodeTitle = "";
    record.description = "Two lines\r\nof text";
    record.date = "12/07";
    EXPECT_EQ(metadataText(record), "title : Nova\ndescription : Two lines  of text\ndate : 12/07\n");
    record.episodeTitle = "Stars";
    record.day = "Sun";
    EXPECT_EQ(metadataText(record),
              "title : Nova\nepisodeTitle : Stars\ndescription : Two lines  of text\ndate : 12/07\nday : Sun\n");

    quillontest::TempDir dir;
    std::string ty = dir.path() + "/Nova.ty";
    std::string error;
    ASSERT_EQ(writeMetadataFile(ty, record, &error), 0) << error;
    EXPECT_EQ(quillontest::readFile(ty + ".txt"), metadataText(record));
    // Never over a file that is there.
    ASSERT_TRUE(quillontest::writeFile(dir.path() + "/Other.ty.txt", "theirs"));
    EXPECT_EQ(writeMetadataFile(dir.path() + "/Other.ty", record, &error), -1);
    EXPECT_EQ(quillontest::readFile(dir.path() + "/Other.ty.txt"), "theirs");
    EXPECT_FALSE(fs::exists(dir.path() + "/Other.ty.txt.part"));
}

} // namespace
