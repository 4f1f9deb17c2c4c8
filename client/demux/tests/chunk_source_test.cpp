// The .ty input handed out chunk by chunk: through the mapped windows, through plain reads,
// and when the file changes under it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "chunk_builder.h"
#include "chunk_source.h"
#include "ty_chunk.h"

namespace {

// Bytes that differ at every position of a chunk and from chunk to chunk.
Bytes pattern(size_t length, unsigned seed = 0)
{
    Bytes data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<unsigned char>((i * 7 + i / kTyChunkSize + seed) & 0xFF);
    return data;
}

struct Drained {
    Bytes bytes;
    std::vector<size_t> pieces;
    bool failed = false;
};

// Everything the source hands out, touching every byte as the demultiplexer would.
Drained drain(ChunkSource &source)
{
    Drained out;
    size_t length = 0;
    while (const unsigned char *piece = source.next(&length)) {
        out.bytes.insert(out.bytes.end(), piece, piece + length);
        out.pieces.push_back(length);
    }
    out.failed = source.failed();
    return out;
}

class ChunkSourceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }
    std::string dir;
};

TEST_F(ChunkSourceTest, HandsOutEveryByteInWholeChunksAndAShortTail)
{
    const size_t window = kMappedChunks * kTyChunkSize;
    const size_t sizes[] = {
        0, 1, kTyChunkSize - 1, kTyChunkSize, kTyChunkSize + 1, window, window + 5, 2 * window + kTyChunkSize + 77};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string path = dir + "/in.ty";
        Bytes data = pattern(size);
        ASSERT_TRUE(writeFile(path, data));
        ChunkSource source;
        ASSERT_TRUE(source.usable());
        ASSERT_EQ(source.open(path.c_str()), 0);
        Drained got = drain(source);
        EXPECT_FALSE(got.failed);
        EXPECT_TRUE(got.bytes == data);
        ASSERT_EQ(got.pieces.size(), (size + kTyChunkSize - 1) / kTyChunkSize);
        for (size_t i = 0; i + 1 < got.pieces.size(); ++i)
            EXPECT_EQ(got.pieces[i], kTyChunkSize);
        if (!got.pieces.empty()) {
            EXPECT_EQ(got.pieces.back(), size % kTyChunkSize == 0 ? kTyChunkSize : size % kTyChunkSize);
        }
        // Nothing more after the end.
        size_t length = 1;
        EXPECT_EQ(source.next(&length), nullptr);
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(ChunkSourceTest, APipeIsReadAsWell)
{
    std::string path = dir + "/pipe.ty";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    Bytes data = pattern(3 * kTyChunkSize + 10);
    std::thread writer([&] { writeFile(path, data); });
    ChunkSource source;
    ASSERT_EQ(source.open(path.c_str()), 0);
    Drained got = drain(source);
    writer.join();
    EXPECT_FALSE(got.failed);
    EXPECT_TRUE(got.bytes == data);
}

TEST_F(ChunkSourceTest, MissingFileOrDirectory)
{
    ChunkSource source;
    EXPECT_EQ(source.open((dir + "/nothere.ty").c_str()), -1);
    size_t length = 1;
    EXPECT_EQ(source.next(&length), nullptr);
    EXPECT_FALSE(source.failed());
    // A directory opens, but cannot be read.
    ASSERT_EQ(source.open(dir.c_str()), 0);
    EXPECT_EQ(source.next(&length), nullptr);
    EXPECT_TRUE(source.failed());
}

TEST_F(ChunkSourceTest, AFileThatGrowsIsReadOn)
{
    std::string path = dir + "/growing.ty";
    Bytes first = pattern(3 * kTyChunkSize);
    ASSERT_TRUE(writeFile(path, first));
    ChunkSource source;
    ASSERT_EQ(source.open(path.c_str()), 0);
    size_t length = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(source.next(&length), nullptr);
    // More arrives before the end is seen, as when a download still writes the file.
    Bytes more = pattern(kMappedChunks * kTyChunkSize + 9, 1);
    std::FILE *append = std::fopen(path.c_str(), "ab");
    ASSERT_NE(append, nullptr);
    ASSERT_EQ(std::fwrite(more.data(), 1, more.size(), append), more.size());
    std::fclose(append);
    Drained got = drain(source);
    EXPECT_FALSE(got.failed);
    EXPECT_TRUE(got.bytes == more);
}

TEST_F(ChunkSourceTest, AFileCutShortWhileReadFailsWithoutACrash)
{
    // Cut inside the first mapped window and inside a later one.
    const size_t cuts[] = {2 * kTyChunkSize + 100, (kMappedChunks + 3) * kTyChunkSize + 4096};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::string path = dir + "/cut.ty";
        Bytes data = pattern((2 * kMappedChunks + 4) * kTyChunkSize);
        ASSERT_TRUE(writeFile(path, data));
        ChunkSource source;
        ASSERT_EQ(source.open(path.c_str()), 0);
        size_t length = 0;
        const unsigned char *first = source.next(&length);
        ASSERT_NE(first, nullptr);
        // Every window is mapped while the file is whole: skip to the window the cut falls in.
        size_t at = kTyChunkSize;
        while (at + kTyChunkSize <= cut / (kMappedChunks * kTyChunkSize) * (kMappedChunks * kTyChunkSize)) {
            ASSERT_NE(source.next(&length), nullptr);
            at += kTyChunkSize;
        }
        const unsigned char *piece = source.next(&length);
        ASSERT_NE(piece, nullptr);
        at += kTyChunkSize;
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
        Drained got = drain(source);
        EXPECT_TRUE(got.failed);
        // Nothing past the cut is handed out as file bytes, and nothing after the failure.
        EXPECT_LE(at + got.bytes.size(), cut + kTyChunkSize);
        EXPECT_EQ(source.next(&length), nullptr);
    }
}

TEST(ChunkSourceDeathTest, ABusErrorThatIsNotOursStillEndsTheProgram)
{
    std::string dir = makeTempDir();
    std::string path = dir + "/in.ty";
    ASSERT_TRUE(writeFile(path, pattern(4 * kTyChunkSize)));
    EXPECT_EXIT(
        {
            ChunkSource source;
            size_t length = 0;
            if (source.open(path.c_str()) == 0 && source.next(&length) != nullptr)
                raise(SIGBUS);
            std::exit(0);
        },
        // By the signal, or by the handler that was there before ours (a sanitizer's aborts).
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
    removeTree(dir);
}

} // namespace
