/*
 * Wraps a C stream so that a failure sticks. Write, Seek and Tell do nothing once Good() is false,
 * and a failure in one of them clears m_good for good. Close() includes that flag in its result,
 * so a writer can skip the single results and test the last one.
 */
#include "CheckedFile.h"

#include "HostFile.h"

#include <sys/types.h>

CheckedFile::CheckedFile(const char* path)
    : m_file(CreateHostFile(path))
    , m_good(true)
{
}

CheckedFile::~CheckedFile()
{
    if (m_file)
        std::fclose(m_file);
}

bool CheckedFile::Write(const void* data, size_t size) noexcept
{
    if (!Good())
        return false;
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size)
        m_good = false;
    return m_good;
}

bool CheckedFile::Seek(uint64_t position) noexcept
{
    if (!Good())
        return false;
    // The bound is tested first, as a larger value would not fit the signed offset.
    if (position > static_cast<uint64_t>(INT64_MAX) || fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0)
        m_good = false;
    return m_good;
}

uint64_t CheckedFile::Tell() noexcept
{
    if (!Good())
        return 0;
    const off_t position = ftello(m_file);
    if (position < 0)
    {
        m_good = false;
        return 0;
    }
    return static_cast<uint64_t>(position);
}

bool CheckedFile::Close() noexcept
{
    if (!m_file)
        return false;
    const bool closed = std::fclose(m_file) == 0;
    // Cleared even when fclose fails, since the stream is gone either way and the destructor must
    // not close it again.
    m_file = nullptr;
    return closed && m_good;
}

void CheckedFile::StbWrite(void* context, void* data, int size)
{
    CheckedFile* file = static_cast<CheckedFile*>(context);
    if (size < 0)
        file->m_good = false;
    else
        file->Write(data, static_cast<size_t>(size));
}
