/*
 * An output stream whose buffer hands characters straight to a stdio file it owns. Open and Close
 * keep the stream state in step with the file: badbit is set whenever no file is attached.
 */
#include "trace/TraceFile.h"

#include <HostFile.h>

namespace Trace
{
void TraceFile::Buffer::Attach(std::FILE* file)
{
    m_file.reset(file);
}

void TraceFile::Buffer::Detach()
{
    m_file.reset();
}

TraceFile::Buffer::int_type TraceFile::Buffer::overflow(int_type c)
{
    if (!m_file)
        return traits_type::eof();
    // An eof argument carries no character, so success is reported without writing.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), m_file.get()) == EOF ? traits_type::eof() : c;
}

std::streamsize TraceFile::Buffer::xsputn(const char* text, std::streamsize count)
{
    if (!m_file || count <= 0)
        return 0;
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<size_t>(count), m_file.get()));
}

int TraceFile::Buffer::sync()
{
    if (!m_file)
        return -1;
    return std::fflush(m_file.get()) == 0 ? 0 : -1;
}

TraceFile::TraceFile() : std::ostream(nullptr)
{
    rdbuf(&m_buffer);
    // Set after rdbuf, which clears the state.
    setstate(std::ios::badbit);
}

TraceFile::~TraceFile()
{
    Close();
}

void TraceFile::Open(const std::string& path)
{
    Close();
    m_buffer.Attach(CreateHostFile(path.c_str()));
    // Close has just set badbit, so a successful open must clear it.
    if (m_buffer.IsOpen())
        clear();
    else
        setstate(std::ios::badbit);
}

void TraceFile::Close()
{
    if (m_buffer.IsOpen())
    {
        m_buffer.pubsync();
        m_buffer.Detach();
    }
    setstate(std::ios::badbit);
}
} // namespace Trace
