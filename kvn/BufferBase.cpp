#include "kvn/BufferBase.h"

#include "kvn/Device.h"
#include "kvn/Log.h"

#include <limits>

namespace kvn
{
namespace
{
struct ComponentInfo
{
    int channels;
    int bytes;
};
constexpr ComponentInfo kComponents[BufferBase::kComponentTypeCount] = {
    {1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 4}, {2, 4}, {3, 4}, {4, 4},
};

bool inTable(BufferBase::ComponentType type) { return type >= 0 && type < BufferBase::kComponentTypeCount; }

constexpr const char* kAllocationFailure = "Buffer allocation failure\n";
} // namespace

int BufferBase::componentChannels(ComponentType type) { return inTable(type) ? kComponents[type].channels : 0; }
int BufferBase::componentBytes(ComponentType type) { return inTable(type) ? kComponents[type].bytes : 0; }

BufferBase::~BufferBase() { release(); }

void BufferBase::countBytes() { m_device->countAllocation(m_tag, m_size); }
void BufferBase::uncountBytes() { m_device->countRelease(m_tag, m_size); }

void BufferBase::release()
{
    if (m_allocated && m_device)
    {
        uncountBytes();
        m_device->deallocate(this);
    }
    m_allocated = false;
    m_device = nullptr;
    m_size = 0;
    m_ptr = nullptr;
    m_hostPtr = nullptr;
}

void BufferBase::takeAllocation(BufferBase& from)
{
    m_device = from.m_device;
    m_size = from.m_size;
    m_ptr = from.m_ptr;
    m_hostPtr = from.m_hostPtr;
    m_allocated = from.m_allocated;
    m_tag = from.m_tag;
    from.m_size = 0;
    from.m_ptr = nullptr;
    from.m_hostPtr = nullptr;
    from.m_allocated = false;
}

void BufferBase::allocateBytes(Device* device, int64_t count, int64_t elementSize, BufferType type, int32_t tag,
                               bool logFailure)
{
    release();
    m_device = device;
    m_tag = tag;
    if (count <= 0 || !device) return;
    const bool sizeOk = count <= std::numeric_limits<int64_t>::max() / elementSize;
    if (sizeOk && Device::isValidTag(tag))
    {
        const int64_t bytes = count * elementSize;
        device->allocate(this, bytes, type);
        if (m_ptr)
        {
            m_device = device;
            m_size = bytes;
            m_allocated = true;
            countBytes();
            return;
        }
    }
    m_device = device;
    m_size = 0;
    m_ptr = nullptr;
    if (logFailure) log(LOG_CAT_ERROR, "%s", kAllocationFailure);
}

bool BufferBase::setSizeBytes(int64_t count, int64_t elementSize, bool keepContents)
{
    if (!m_allocated)
    {
        if (count <= 0) return false;
        allocateBytes(m_device, count, elementSize, BUFFER_DEFAULT, m_tag, false);
        return m_allocated;
    }
    if (count <= m_size / elementSize) return true;

    Device* device = m_device;
    if (keepContents)
    {
        // The new memory is made before the old is given back, so a refused
        // growth leaves the buffer and its contents as they were.
        BufferBase grown;
        grown.allocateBytes(device, count, elementSize, BUFFER_DEFAULT, m_tag, false);
        if (!grown.m_allocated)
        {
            log(LOG_CAT_ERROR, "%s", kAllocationFailure);
            return false;
        }
        device->copyD2D(&grown, this, m_size, 0, 0, nullptr);
        device->waitForCompletion();
        release();
        takeAllocation(grown);
        return true;
    }

    const int32_t tag = m_tag;
    release();
    device->waitForCompletion();
    allocateBytes(device, count, elementSize, BUFFER_DEFAULT, tag, false);
    if (!m_allocated) log(LOG_CAT_ERROR, "%s", kAllocationFailure);
    return m_allocated;
}

bool BufferBase::growBytes(int64_t count, int64_t elementSize, bool keepContents)
{
    if (m_allocated && count <= m_size / elementSize) return true;
    if (count <= 0 || !m_device) return false;
    Device* device = m_device;
    BufferBase grown;
    grown.allocateBytes(device, count, elementSize, BUFFER_DEFAULT, m_tag, true);
    if (!grown.m_allocated) return false;
    if (keepContents && m_allocated)
    {
        device->copyD2D(&grown, this, m_size, 0, 0, nullptr);
        device->waitForCompletion();
    }
    release();
    takeAllocation(grown);
    return true;
}

Texture::~Texture()
{
    if (m_device && m_image) m_device->deallocate(this);
}
} // namespace kvn
