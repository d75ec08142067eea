#pragma once

// An output stream over a file the tracer creates in its project folder. The
// file is made through the one way the libraries open paths that come from
// outside: the open never blocks and anything but a regular file (a FIFO, a
// device, a folder) is refused. A refused or unopened file leaves the stream
// failed, so that writes to it are dropped silently.
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Trace
{
class TraceFile : public std::ostream
{
public:
    TraceFile();
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Creates (or empties) the regular file at `path`; the previous file, if
    // any, is flushed and closed first.
    void Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_buffer.IsOpen(); }

private:
    class Buffer : public std::streambuf
    {
    public:
        void Attach(std::FILE* file);
        void Detach();
        bool IsOpen() const { return m_file != nullptr; }

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        struct Closer
        {
            void operator()(std::FILE* file) const noexcept { std::fclose(file); }
        };
        std::unique_ptr<std::FILE, Closer> m_file;
    };

    Buffer m_buffer;
};
} // namespace Trace
