#include "kvn/DeviceHost.h"

#include "kvn/CopyRange.h"
#include "kvn/Log.h"

#include "Util/CpuInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvn
{
namespace
{
void writeText(char* out, const char* text)
{
    const size_t n = std::min<size_t>(std::strlen(text), Device::kNameSize - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

char* bytesOf(const BufferBase* buffer) { return static_cast<char*>(buffer->m_ptr); }
} // namespace

void DeviceHost::getDeviceName(char* out) const
{
    char brand[Tarnel::CpuInfo::kBrandStringSize] = {};
    Tarnel::CpuInfo::getCpuInfo(brand);
    writeText(out, brand);
}

void DeviceHost::getDeviceVendor(char* out) const
{
    char name[kNameSize] = {};
    getDeviceName(name);
    writeText(out, std::strstr(name, "Orvand") ? "Orvand, Inc." : "Intel");
}

void DeviceHost::getDeviceVersion(char* out) const { writeText(out, "NA"); }

void DeviceHost::allocate(BufferBase* buffer, int64_t bytes, BufferBase::BufferType type)
{
    buffer->m_device = this;
    if (type == BufferBase::BUFFER_NO_HOST_MEMORY || bytes <= 0) return;
    buffer->m_ptr = std::malloc(static_cast<size_t>(bytes));
}

void DeviceHost::deallocate(BufferBase* buffer)
{
    std::free(buffer->m_ptr);
    buffer->m_ptr = nullptr;
    buffer->m_device = nullptr;
}

void DeviceHost::clear(BufferBase* buffer)
{
    if (buffer && buffer->m_ptr) std::memset(buffer->m_ptr, 0, static_cast<size_t>(buffer->m_size));
}

void DeviceHost::clearBytes(BufferBase* buffer, int64_t bytes)
{
    if (!buffer || !buffer->m_ptr || bytes <= 0) return;
    std::memset(buffer->m_ptr, 0, static_cast<size_t>(std::min<int64_t>(bytes, buffer->m_size)));
}

void DeviceHost::fill(BufferBase* buffer, const void* pattern, int32_t patternBytes)
{
    if (!buffer || !buffer->m_ptr || !pattern || patternBytes <= 0) return;
    // The pattern once, then the filled part copied after itself: the buffer
    // takes a few large copies instead of one small copy per pattern.
    char* dst = bytesOf(buffer);
    const int64_t size = buffer->m_size;
    if (size <= 0) return;
    int64_t filled = std::min<int64_t>(patternBytes, size);
    std::memcpy(dst, pattern, static_cast<size_t>(filled));
    while (filled < size)
    {
        const int64_t n = std::min<int64_t>(filled, size - filled);
        std::memcpy(dst + filled, dst, static_cast<size_t>(n));
        filled += n;
    }
}

void DeviceHost::copyD2D(BufferBase* dst, const BufferBase* src, int64_t bytes, int64_t, int64_t dstOffset, SyncObject*)
{
    if (!checkCopyRange(src, 0, bytes) || !checkCopyRange(dst, dstOffset, bytes)) return;
    std::memmove(bytesOf(dst) + dstOffset, bytesOf(src), static_cast<size_t>(bytes));
}

void DeviceHost::copyH2D(BufferBase* dst, const void* hostSrc, int64_t bytes, int64_t dstOffset, SyncObject*)
{
    if (!hostSrc || !checkCopyRange(dst, dstOffset, bytes)) return;
    std::memcpy(bytesOf(dst) + dstOffset, hostSrc, static_cast<size_t>(bytes));
}

void DeviceHost::copyD2H(void* hostDst, const BufferBase* src, int64_t bytes, int64_t srcOffset, SyncObject*)
{
    if (!hostDst || !checkCopyRange(src, srcOffset, bytes)) return;
    std::memcpy(hostDst, bytesOf(src) + srcOffset, static_cast<size_t>(bytes));
}
} // namespace kvn
