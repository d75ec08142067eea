// Bounded line reading: lines across the reader's blocks, line ends, and
// lines cut to the bound.
#include "MeshIo/TextFileLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tarnel::TextFileLines;

namespace
{
std::vector<std::string> tlRead(std::string text, size_t maxLength, size_t* cut = nullptr)
{
    std::vector<std::string> lines;
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(file, nullptr);
    if (!file)
        return lines;
    TextFileLines reader(file, maxLength);
    std::string_view line;
    while (reader.next(line))
        lines.emplace_back(line);
    std::fclose(file);
    if (cut)
        *cut = reader.getCutLines();
    return lines;
}
} // namespace

TEST(TextFileLines, LineEndsAndBounds)
{
    const struct
    {
        std::string text;
        std::vector<std::string> lines;
        size_t cut;
    } cases[] = {
        {"a\nb", {"a", "b"}, 0},
        {"a\r\n\r\n\nb\r", {"a", "", "", "b"}, 0},
        {"a\r\r\n", {"a\r"}, 0},
        {"0123456789\nxy\n", {"01234", "xy"}, 1},
        {"0123\r\n", {"0123"}, 0},
        {"01234\r\n", {"01234"}, 1}, // the bound counts a carriage return
    };
    for (const auto& c : cases)
    {
        size_t cut = 0;
        EXPECT_EQ(tlRead(c.text, 5, &cut), c.lines) << c.text;
        EXPECT_EQ(cut, c.cut) << c.text;
    }
}

TEST(TextFileLines, LinesAcrossBlocks)
{
    // Lines of every length around the block size, and one far longer.
    std::string text;
    std::vector<std::string> expected;
    const size_t bound = 200000;
    for (size_t length : {size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3}, size_t{131071}})
    {
        expected.push_back(std::string(length, char('a' + length % 26)));
        text += expected.back() + "\r\n";
    }
    text += std::string(300000, 'z') + "\n";
    expected.push_back(std::string(bound, 'z'));
    text += "end";
    expected.push_back("end");
    size_t cut = 0;
    EXPECT_EQ(tlRead(text, bound, &cut), expected);
    EXPECT_EQ(cut, 1u);
}
