#include "World/gpu/DataStreamWriter.h"

#include <Base/Error.h>

#include <cstring>

namespace Tarnel
{
DataStreamWriter::DataStreamWriter(unsigned long long extent)
{
    m_storage.clear();
    if (extent > 0 && !reserve(extent))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "stream storage cannot be allocated", kNoMemory);
}

bool DataStreamWriter::reserve(uint64_t end)
{
    if (end < m_storage.getSize()) return true;
    const uint64_t twice = 2 * m_position;
    const uint64_t extent = twice > end ? twice : end;
    // Array::setSize keeps the capacity when it suffices, else takes
    // max(2 x capacity, extent) (one element for 0) and copies the old bytes.
    return m_storage.setSize(extent, true);
}

void DataStreamWriter::write(const void* src, unsigned long long len)
{
    const uint64_t end = m_position + len;
    if (end < m_position || !reserve(end))
        ErrorStruct::processError(__FILE__, __LINE__, "0", "stream storage cannot grow", kNoMemory);
    if (len > 0) std::memcpy(m_storage.getPtr() + m_position, src, len);
    m_position = end;
}

StreamBase* DataStreamWriter::clone() const
{
    ErrorStruct::processError("Serialization/Stream/Stream", 267, "0", "not implemented", kNotImplemented);
}
} // namespace Tarnel
