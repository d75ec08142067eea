/*
 * Feeds cube table texts to the loader, from string streams and from a temporary file, and checks
 * the lattice size, the entry values and which texts are refused. One helper runs the stream
 * loads: it copies the returned buffer into a vector and hands the block back to the allocator, so
 * the tests hold plain data. A refused text comes back as size 0 with no entries. The file test
 * calls the loader directly and so has to free the table itself.
 */
#include "Lut/CubeIoFunc.h"

#include "Base/Allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Tarnel::CubeIoFunc;
using Tarnel::float4;
using Tarnel::int2;

struct Result
{
    int32_t size = -1;
    std::vector<float4> entries;
};

Result read(const std::string& text)
{
    CubeIoFunc reader;
    std::istringstream stream(text);
    // Both start values are sentinels. The tests expect x to be 0 after a refusal, so a loader
    // that left it alone would show up as -1.
    int2 size{-1, 77};
    float4* entries = reader.loadFromData(stream, size);
    EXPECT_EQ(size.y, 77); // y is never written
    Result r;
    r.size = size.x;
    if (entries)
    {
        // A non-null buffer must come with a positive size, because the copy below reads size.x
        // cubed entries from it.
        EXPECT_GT(size.x, 0);
        // The cast on the first factor makes the whole product size_t: size 256 gives 16,777,216
        // entries.
        r.entries.assign(entries, entries + size_t(size.x) * size.x * size.x);
        // The caller owns the loaded buffer and gives it back to the same allocator singleton,
        // once the copy is done.
        Tarnel::DefaultAllocator::getInstance().deallocate(entries);
    }
    return r;
}

// n entry lines "i i+0.25 i+0.5", one per line, each ended by `eol`.
std::string entries(int n, const std::string& eol = "\n", int first = 0)
{
    // Quarters and halves of small integers are exact in binary floating point, so the tests can
    // compare with EXPECT_EQ. With i = 3 the line is "3 3.25 3.5".
    std::string s;
    for (int i = first; i < first + n; ++i)
        s += std::to_string(i) + " " + std::to_string(i) + ".25 " + std::to_string(i) + ".5" + eol;
    return s;
}

// Declares size 2, so a complete text needs 2 * 2 * 2 = 8 entry lines after it. It ends with a
// newline so that entries can be appended directly.
const std::string kTable = "# a comment\nTITLE \"test table\"\n\nLUT_3D_SIZE 2\n# between\n";

TEST(CubeIoFuncTest, ReadsATableInFileOrder)
{
    const Result r = read(kTable + entries(8));
    ASSERT_EQ(r.size, 2);
    ASSERT_EQ(r.entries.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(r.entries[i].x, float(i));
        EXPECT_EQ(r.entries[i].y, i + 0.25f);
        EXPECT_EQ(r.entries[i].z, i + 0.5f);
    }
}

TEST(CubeIoFuncTest, AcceptedAndRefusedTexts)
{
    const struct
    {
        const char* name;
        std::string text;
        int32_t size; // 0: refused
    } cases[] = {
        {"comments, title, blank lines", kTable + entries(8), 2},
        {"seven entries", kTable + entries(7), 0},
        {"nine entries", kTable + entries(9), 0},
        {"no size line", entries(8), 0},
        {"empty text", "", 0},
        {"entries before the size line are discarded", entries(5) + kTable + entries(8), 2},
        {"a later size line starts over", "LUT_3D_SIZE 3\n" + entries(4) + kTable + entries(8), 2},
        {"domain line after the size", kTable + "DOMAIN_MIN 0 0 0\n" + entries(8), 0},
        {"domain line before the size", "DOMAIN_MAX 1 1 1\n" + kTable + entries(8), 2},
        {"1D size line is an entry", kTable + "LUT_1D_SIZE 4\n" + entries(7), 2},
        {"no final newline", kTable + entries(7) + "7 7.25 7.5", 2},
        {"CR line ends", "LUT_3D_SIZE 2\r\n" + entries(8, "\r\n"), 2},
        {"CR LF blank lines after the size", "LUT_3D_SIZE 2\r\n\r\n" + entries(4, "\r\n") +
                                                 "\r\n \t\r\n" + entries(4, "\r\n"), 2},
        {"trailing text after the numbers", kTable + entries(8, " extra words\n"), 2},
        {"size 1", "LUT_3D_SIZE 1\n0.1 0.2 0.3\n", 1},
        {"size 0", "LUT_3D_SIZE 0\n", 0},
        {"unreadable size", "LUT_3D_SIZE two\n" + entries(8), 0},
        {"size without a value", "LUT_3D_SIZE\n" + entries(8), 0},
        {"negative size", "LUT_3D_SIZE -2\n" + entries(8), 0},
        // 2048^3 = 2^33 wraps to 0 in 32 bits, 1626^3 mod 2^32 is 3,003,640:
        // neither may match an empty or short list.
        {"size whose cube wraps to zero", "LUT_3D_SIZE 2048\n", 0},
        {"size beyond 32 bits", "LUT_3D_SIZE 99999999999\n", 0},
        // A refused size ends the read at once, even if a good table follows.
        {"huge size, then a good table", "LUT_3D_SIZE 100000\n" + kTable + entries(8), 0},
        {"negative size, then a good table", "LUT_3D_SIZE -8\n" + kTable + entries(8), 0},
    };
    for (const auto& c : cases)
    {
        const Result r = read(c.text);
        EXPECT_EQ(r.size, c.size) << c.name;
        // The expected size also fixes the entry count: 2 asks for 8 entries, and 0 asks for an
        // empty list.
        EXPECT_EQ(r.entries.size(), size_t(c.size) * c.size * c.size) << c.name;
    }
}

TEST(CubeIoFuncTest, LargestSizeIsAccepted)
{
    // 256 is the largest lattice; one more is refused.
    std::string text = "LUT_3D_SIZE 256\n";
    // Each entry line is six bytes, so about 100 MB is reserved once instead of being reallocated
    // repeatedly while the text grows.
    text.reserve(text.size() + 256u * 256u * 256u * 6u);
    for (int i = 0; i < 256 * 256 * 256; ++i)
        text += "0 1 0\n";
    EXPECT_EQ(read(text).size, 256);
    // "LUT_3D_SIZE " takes indices 0 to 11, so index 14 is the last digit of 256 and the size
    // becomes 257.
    text[14] = '7';
    EXPECT_EQ(read(text).size, 0);
}

TEST(CubeIoFuncTest, MalformedEntriesCountButReadAsZero)
{
    // One line satisfies the count for size 1. The number before the bad token is kept; y and z
    // read as 0, although 0.25 would parse on its own.
    const Result r = read("LUT_3D_SIZE 1\n0.5 x 0.25\n");
    ASSERT_EQ(r.size, 1);
    EXPECT_EQ(r.entries[0].x, 0.5f);
    EXPECT_EQ(r.entries[0].y, 0.0f);
    EXPECT_EQ(r.entries[0].z, 0.0f);
}

TEST(CubeIoFuncTest, FileReadingAndWriting)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "cube-io-test.cube").string();
    {
        // The inner scope closes the stream, so the text is flushed to disk before the loader
        // opens the path.
        std::ofstream file(path, std::ios::binary);
        file << kTable << entries(8);
    }
    CubeIoFunc reader;
    int2 size{0, 0};
    float4* table = reader.load(path.c_str(), size);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(size.x, 2);
    EXPECT_EQ(table[7].z, 7.5f);
    Tarnel::DefaultAllocator::getInstance().deallocate(table);
    // Removing the file makes the next load fail at opening, which the checks below rely on.
    std::remove(path.c_str());

    size = {5, 6};
    EXPECT_EQ(reader.load(path.c_str(), size), nullptr);
    EXPECT_EQ(size.x, 5); // a file that does not open leaves the size alone
    EXPECT_FALSE(reader.write(path.c_str(), table, size));
    EXPECT_FALSE(std::filesystem::exists(path));
}
} // namespace
