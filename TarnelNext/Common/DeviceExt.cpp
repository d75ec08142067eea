/*
 * Tears down the device handle and logs element type mismatches.
 */
#include "Common/DeviceExt.h"

#include "Common/LogWriter.h"

namespace TarnelNext
{
DeviceExt::~DeviceExt()
{
    // Buffers go first, while the device they were allocated on still exists.
    m_buffers.clear();
    kvn::DeviceUtils::deallocate(m_device);
}

void DeviceExt::logTypeMismatch(uint32_t key)
{
    LogWriter::getInstance().print(LOG_ERROR, "DeviceExt: buffer %u holds another element type\n", key);
}
} // namespace TarnelNext
