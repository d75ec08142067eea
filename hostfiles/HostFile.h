#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A file named by the host, opened for reading the one way every reader of
// outside files does it. The open never blocks (a FIFO without a writer would
// wait forever) and only a regular file of at most `maxBytes` is kept: a
// device such as /dev/zero never ends, a folder reads nothing, and a symbolic
// link counts as what it points to. Anything else leaves the file closed.
class HostFile
{
public:
    // The largest file a reader takes unless it names a bound of its own.
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 31;

    explicit HostFile(const char* path, uint64_t maxBytes = kDefaultMaxBytes);
    explicit HostFile(const std::string& path, uint64_t maxBytes = kDefaultMaxBytes)
        : HostFile(path.c_str(), maxBytes)
    {
    }
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // True when the path named a readable regular file within the bound.
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // The file's size when it was opened.
    uint64_t Size() const { return m_size; }

    // Hands the descriptor over to the caller (-1 when closed).
    int Release();
    // Hands the file over as a C stream for binary reading; null when the
    // file is closed or the stream cannot be made (the file is then closed).
    std::FILE* ReleaseToStream();

    // Reads the whole file, exactly the size it had when it was opened, into
    // `bytes`. False when the file is closed, a read fails or the file ends
    // early; `bytes` is then empty.
    bool ReadAll(std::string& bytes);

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

// Reads the regular file at `path` whole (see HostFile); false leaves
// `bytes` empty.
bool ReadHostFile(const char* path, std::string& bytes, uint64_t maxBytes = HostFile::kDefaultMaxBytes);

// Creates the regular file at `path`, or empties the one there, for binary
// writing, the one way every writer of host paths does it: the open never
// blocks (a FIFO without a reader would wait forever), and anything but a
// regular file (a FIFO, a device, a folder) is refused and left as it was.
// Null when the file cannot be had.
std::FILE* CreateHostFile(const char* path);
