#pragma once
// A file opened for binary writing that remembers whether every write went
// through: the image writers report a short write or a failed close as a
// failure instead of claiming a file they did not finish.
#include <cstddef>
#include <cstdio>

namespace Tarnel
{
class CheckedFile
{
public:
    explicit CheckedFile(const char* path);
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    bool isOpen() const { return m_file != nullptr; }

    void write(const void* data, size_t size);

    // Write callback for the stb writers; the context is a CheckedFile.
    static void writeCallback(void* context, void* data, int size);

    // Closes the file; true when it was open, every write was complete and
    // the close succeeded.
    bool close();

private:
    FILE* m_file;
    bool m_ok;
};
} // namespace Tarnel
