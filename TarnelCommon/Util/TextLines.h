#pragma once

// Text read whole from a stream and walked line by line in memory, the way
// std::getline would walk the stream.
#include <istream>
#include <string>
#include <string_view>

namespace Tarnel
{
// Appends the rest of the stream to `text`. False when the stream fails
// before its end.
bool readRest(std::istream& stream, std::string& text);

// One line of the text.
struct TextLine
{
    std::string_view text; // without its line feed and one trailing carriage return
    bool complete;         // false when the text ended before a line feed
};

class LineReader
{
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // The next line; false at the end of the text (getline's failure).
    bool next(TextLine& line);

    // Offset of the first character after the lines read so far.
    size_t position() const { return m_pos; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};
} // namespace Tarnel
