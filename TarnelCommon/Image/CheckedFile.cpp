/*
 * Writes to a C file and gathers failures in m_ok, which no later success resets, so a caller can
 * write repeatedly and check only the result of close.
 */
#include "Image/CheckedFile.h"

#include <HostFile.h>

namespace Tarnel
{
CheckedFile::CheckedFile(const char* path)
    : m_file(CreateHostFile(path)), m_ok(m_file != nullptr)
{
}

CheckedFile::~CheckedFile()
{
    if (m_file)
        std::fclose(m_file);
}

void CheckedFile::write(const void* data, size_t size)
{
    if (m_file == nullptr || (size > 0 && std::fwrite(data, 1, size, m_file) != size))
        m_ok = false;
}

void CheckedFile::writeCallback(void* context, void* data, int size)
{
    CheckedFile* file = static_cast<CheckedFile*>(context);
    if (size < 0)
        file->m_ok = false;
    else
        file->write(data, static_cast<size_t>(size));
}

bool CheckedFile::close()
{
    if (m_file == nullptr)
        return false;
    // Buffered data may fail only here, when fclose flushes it, so its result counts too.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return m_ok && closed;
}
} // namespace Tarnel
