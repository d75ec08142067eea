#pragma once

// Line-by-line reading of a text file in blocks, with a bounded line: a line
// longer than the bound (a carriage return before its line feed counts)
// keeps its first `maxLength` characters and the rest of it is skipped, so
// no input can make a line grow without limit. The line feed, and one
// carriage return before it on a line that was not cut, are removed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnel
{
class TextFileLines
{
public:
    TextFileLines(std::FILE* file, size_t maxLength) : m_file(file), m_maxLength(maxLength) {}

    // The next line; false at the end of the file. The view stays valid
    // until the next call.
    bool next(std::string_view& line);

    // Lines that were cut to the bound so far.
    size_t getCutLines() const { return m_cutLines; }

private:
    static constexpr size_t kBlock = size_t{1} << 16;

    // Reads the next block; false at the end of the file.
    bool fill();
    std::string_view finishLine(std::string_view text, bool cut);

    std::FILE* m_file;
    size_t m_maxLength;
    std::vector<char> m_block = std::vector<char>(kBlock);
    size_t m_pos = 0;
    size_t m_end = 0;
    // A line that runs across blocks is gathered here.
    std::string m_line;
    size_t m_cutLines = 0;
};

// Hands every line of the file to reader.readLine, then calls reader.finish().
template <class Reader>
void readTextFile(std::FILE* file, size_t maxLength, Reader& reader)
{
    TextFileLines lines(file, maxLength);
    std::string_view line;
    while (lines.next(line))
        reader.readLine(line);
    reader.finish();
}

// The words of a line, split at any of `delimiters`.
class LineWords
{
public:
    LineWords(std::string_view line, const char* delimiters) : m_rest(line), m_delimiters(delimiters) {}

    // The next word; false when none is left.
    bool next(std::string_view& word);
    // The text after the last word returned (its delimiter not skipped).
    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
    std::string_view m_delimiters;
};
} // namespace Tarnel
