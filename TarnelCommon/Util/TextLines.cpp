/*
 * Reads a stream's remainder into memory and splits text into line views, which stay valid only
 * while the caller's text does.
 */
#include "Util/TextLines.h"

namespace Tarnel
{
bool readRest(std::istream& stream, std::string& text)
{
    std::streambuf* buffer = stream.rdbuf();
    if (!buffer)
        return false;
    char chunk[65536];
    for (;;)
    {
        const std::streamsize got = buffer->sgetn(chunk, sizeof(chunk));
        text.append(chunk, size_t(got));
        if (got < std::streamsize(sizeof(chunk)))
            break;
    }
    // Reading through the buffer bypasses the stream's own state, so the end is flagged by hand.
    stream.setstate(std::ios::eofbit);
    return !stream.bad();
}

bool LineReader::next(TextLine& line)
{
    if (m_pos >= m_text.size())
        return false;
    const size_t feed = m_text.find('\n', m_pos);
    const bool complete = feed != std::string_view::npos;
    const size_t stop = complete ? feed : m_text.size();
    std::string_view text = m_text.substr(m_pos, stop - m_pos);
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    // "a\n" gives one complete line and no empty one after it.
    m_pos = complete ? feed + 1 : m_text.size();
    line = {text, complete};
    return true;
}
} // namespace Tarnel
