/*
 * Cuts a stream into bounded lines and lines into words, mostly without copying.
 * TextFileLines::next scans the current block for a line feed and gathers text in m_line only when
 * a line crosses into another block. The views it returns point into the block or into m_line,
 * which is why the next call invalidates them.
 */
#include "MeshIo/TextFileLines.h"

#include <cstring>

namespace Tarnel
{
bool TextFileLines::fill()
{
    m_pos = 0;
    m_end = std::fread(m_block.data(), 1, m_block.size(), m_file);
    return m_end > 0;
}

std::string_view TextFileLines::finishLine(std::string_view text, bool cut)
{
    if (cut)
        ++m_cutLines;
    else if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return text;
}

bool TextFileLines::next(std::string_view& line)
{
    if (m_pos == m_end && !fill())
        return false;
    m_line.clear();
    bool cut = false;
    for (;;)
    {
        const char* start = m_block.data() + m_pos;
        const size_t available = m_end - m_pos;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        const size_t length = feed ? static_cast<size_t>(feed - start) : available;
        m_pos += feed ? length + 1 : length;
        if (feed && m_line.empty() && !cut)
        {
            // The whole line lies in the block: no copy.
            const bool tooLong = length > m_maxLength;
            line = finishLine(std::string_view(start, tooLong ? m_maxLength : length), tooLong);
            return true;
        }
        const size_t room = m_maxLength - m_line.size();
        // Once the bound is reached, room is 0 and further pieces only advance the position. `cut`
        // stays set across blocks.
        cut = cut || length > room;
        m_line.append(start, length < room ? length : room);
        // fill overwrites the block, so it may run only after the piece was appended. When it
        // fails, a last line without a line feed is still returned.
        if (feed || !fill())
            break;
    }
    line = finishLine(m_line, cut);
    return true;
}

bool LineWords::next(std::string_view& word)
{
    const size_t start = m_rest.find_first_not_of(m_delimiters);
    if (start == std::string_view::npos)
    {
        m_rest = {};
        return false;
    }
    const size_t end = m_rest.find_first_of(m_delimiters, start);
    word = m_rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The rest starts at the delimiter itself: "hole 1/0/0 4" leaves " 1/0/0 4".
    m_rest = end == std::string_view::npos ? std::string_view{} : m_rest.substr(end);
    return true;
}
} // namespace Tarnel
