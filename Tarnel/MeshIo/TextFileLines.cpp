#include "MeshIo/TextFileLines.h"

namespace Tarnel
{
bool TextFileLines::next(std::string_view& line)
{
    m_line.clear();
    int c = getc_unlocked(m_file);
    if (c == EOF)
        return false;
    bool cut = false;
    for (; c != EOF && c != '\n'; c = getc_unlocked(m_file))
    {
        if (m_line.size() < m_maxLength)
            m_line.push_back(static_cast<char>(c));
        else
            cut = true;
    }
    if (cut)
        ++m_cutLines;
    else if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    line = m_line;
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
    m_rest = end == std::string_view::npos ? std::string_view{} : m_rest.substr(end);
    return true;
}
} // namespace Tarnel
