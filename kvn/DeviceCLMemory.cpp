// Buffers, images, fills, maps and copies of the OpenCL device.
#include "kvn/CopyRange.h"
#include "kvn/DeviceCL.h"
#include "kvn/Launcher.h"
#include "kvn/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvn
{
namespace
{
struct ImageFormat
{
    cl_channel_order order;
    cl_channel_type type;
};
// Indexed by BufferBase::ComponentType. Three-channel half and float
// formats have no channel order: OpenCL refuses them.
constexpr ImageFormat kImageFormats[BufferBase::kComponentTypeCount] = {
    {CL_R, CL_UNSIGNED_INT8}, {CL_RA, CL_UNSIGNED_INT8}, {CL_RGB, CL_UNSIGNED_INT8}, {CL_RGBA, CL_UNSIGNED_INT8},
    {CL_R, CL_HALF_FLOAT},    {CL_RA, CL_HALF_FLOAT},    {0, CL_HALF_FLOAT},         {CL_RGBA, CL_HALF_FLOAT},
    {CL_R, CL_FLOAT},         {CL_RA, CL_FLOAT},         {0, CL_FLOAT},              {CL_RGBA, CL_FLOAT},
};

// Host memory behind a host-memory OpenCL buffer is page aligned, as the
// runtimes prefer for CL_MEM_USE_HOST_PTR.
constexpr size_t kHostAlignment = 4096;

void* allocateHostMemory(int64_t bytes)
{
    const uint64_t rounded = (static_cast<uint64_t>(bytes) + kHostAlignment - 1) & ~(kHostAlignment - 1);
    if (rounded < static_cast<uint64_t>(bytes)) return nullptr;
    return std::aligned_alloc(kHostAlignment, rounded);
}

cl_mem memOf(const BufferBase* buffer) { return static_cast<cl_mem>(buffer->m_ptr); }

bool isPatternSize(int32_t n)
{
    return n > 0 && n <= 128 && (n & (n - 1)) == 0;
}

void reportCommand(const char* what, cl_int status)
{
    if (status != CL_SUCCESS) log(LOG_CAT_ERROR, "CL: %s failed (%s)\n", what, clewErrorString_tarnel(status));
}

bool onOpenCLDevice(const BufferBase* buffer)
{
    return buffer && buffer->m_device && buffer->m_device->m_type == DEVICE_TYPE_CL;
}
} // namespace

cl_channel_order DeviceCL::getChannelOrder(BufferBase::ComponentType type)
{
    return type >= 0 && type < BufferBase::kComponentTypeCount ? kImageFormats[type].order : 0;
}

cl_channel_type DeviceCL::getChannelType(BufferBase::ComponentType type)
{
    return type >= 0 && type < BufferBase::kComponentTypeCount ? kImageFormats[type].type : 0;
}

void DeviceCL::logAllocationFailure(int64_t bytes) const
{
    log(LOG_CAT_ERROR, "CL Memory Allocation Failure: %3.2fMB, Total used memory: %3.2fMB\n", toMB(bytes),
        toMB(m_usedMemory));
}

bool DeviceCL::refuseAllocation(int64_t bytes) const
{
    // used + bytes >= total - reserve, arranged so that nothing overflows.
    const bool overTotal = bytes >= m_totalMemory - kMemoryReserve - m_usedMemory;
    const bool overMaximum = static_cast<uint64_t>(bytes) > m_maxAllocationSize;
    return overTotal || overMaximum;
}

void DeviceCL::allocate(BufferBase* buffer, int64_t bytes, BufferBase::BufferType type)
{
    if (!buffer) return;
    buffer->m_ptr = nullptr;
    if (!isValid() || bytes <= 0)
    {
        logAllocationFailure(bytes);
        return;
    }
    if (!(m_flags & DeviceUtils::kFlagSkipMemoryChecks) && refuseAllocation(bytes))
    {
        logAllocationFailure(bytes);
        return;
    }

    const uint64_t request = static_cast<uint64_t>(bytes);
    const bool hostMemory =
        kHostMemoryFromMaximum ? request >= m_maxAllocationSize : request > m_maxAllocationSize;
    cl_int status = CL_SUCCESS;
    cl_mem mem = nullptr;
    if (hostMemory)
    {
        if constexpr (!kHostMemoryFromMaximum)
            log(LOG_CAT_ERROR, "Buffer uses host memory instead of device memory: %3.2fMB, Total used memory: %3.2fMB\n",
                toMB(bytes), toMB(m_usedMemory));
        void* host = allocateHostMemory(bytes);
        status = CL_OUT_OF_HOST_MEMORY;
        if (host) mem = __clewCreateBuffer(m_context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, bytes, host, &status);
        if (status == CL_SUCCESS && mem)
            buffer->m_hostPtr = host;
        else
            std::free(host);
    }
    else
    {
        cl_mem_flags flags = CL_MEM_READ_WRITE;
        if (type == BufferBase::BUFFER_HOST_ACCESSIBLE)
            flags = CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR;
        else if (type == BufferBase::BUFFER_WRITE_ONLY)
            flags = CL_MEM_WRITE_ONLY;
        mem = __clewCreateBuffer(m_context, flags, bytes, nullptr, &status);
    }

    if (status != CL_SUCCESS || !mem)
    {
        logAllocationFailure(bytes);
        log(LOG_CAT_ERROR, "CL Max Memory Allocation Size: %3.2fMB\n", toMB(getMaxAllocationSize()));
        buffer->m_size = 0;
        buffer->m_ptr = nullptr;
        return;
    }
    buffer->m_device = this;
    buffer->m_ptr = mem;
}

void DeviceCL::deallocate(BufferBase* buffer)
{
    if (!buffer) return;
    if (buffer->m_ptr) __clewReleaseMemObject(memOf(buffer));
    std::free(buffer->m_hostPtr);
    buffer->m_hostPtr = nullptr;
    buffer->m_device = nullptr;
    buffer->m_size = 0;
    buffer->m_ptr = nullptr;
}

void DeviceCL::clear(BufferBase* buffer)
{
    if (!buffer) return;
    clearBytes(buffer, buffer->m_size);
}

void DeviceCL::clearBytes(BufferBase* buffer, int64_t bytes)
{
    static const unsigned char kZeros[16] = {};
    if (!buffer || buffer->m_size <= 0 || bytes <= 0) return;
    bytes = std::min<int64_t>(bytes, buffer->m_size);
    const bool vectors = bytes % 16 == 0;
    const FillKernel kernel = vectors ? FillKernel::ClearVectors : FillKernel::ClearBytes;
    fillBytes(buffer, kZeros, vectors ? 16 : 1, bytes, kFillByKernels ? &kernel : nullptr);
}

void DeviceCL::fill(BufferBase* buffer, const void* pattern, int32_t patternBytes)
{
    if (!buffer) return;
    const FillKernel kernel = patternBytes == 1 ? FillKernel::FillBytes : FillKernel::FillWords;
    const bool byKernel = kFillByKernels && (patternBytes == 1 || patternBytes == 4);
    fillBytes(buffer, pattern, patternBytes, buffer->m_size, byKernel ? &kernel : nullptr);
}

void DeviceCL::fillBytes(BufferBase* buffer, const void* pattern, int32_t patternBytes, int64_t bytes,
                         const FillKernel* kernel)
{
    if (!buffer || !buffer->m_ptr || bytes <= 0 || !pattern) return;
    if (!isPatternSize(patternBytes))
    {
        log(LOG_CAT_ERROR, "CL: fill pattern of %d bytes is not supported\n", static_cast<int>(patternBytes));
        return;
    }
    const int64_t whole = bytes - bytes % patternBytes;
    uint32_t value = 0;
    if (kernel) std::memcpy(&value, pattern, std::min<size_t>(sizeof(value), static_cast<size_t>(patternBytes)));
    if (whole > 0 && !(kernel && fillByKernel(buffer, *kernel, value, whole)))
        reportCommand("fill", __clewEnqueueFillBuffer(m_commandQueue, memOf(buffer), pattern, patternBytes, 0, whole, 0,
                                                       nullptr, nullptr));
    if (whole < bytes)
        reportCommand("fill", __clewEnqueueWriteBuffer(m_commandQueue, memOf(buffer), CL_TRUE, whole, bytes - whole,
                                                        pattern, 0, nullptr, nullptr));
}

bool DeviceCL::fillByKernel(BufferBase* buffer, FillKernel kernel, uint32_t value, int64_t bytes)
{
    const FillKernelForm& form = fillKernelForm(kernel);
    const int64_t count = bytes / form.unitBytes;
    // One launch covers at most what a launch range and the kernel's 32-bit
    // count reach; larger buffers take the fill command.
    if (count <= 0 || count > std::numeric_limits<int32_t>::max()) return false;
    const Kernel* built = getKernel(nullptr, form.name, nullptr, &form.source, 1, nullptr, 0, true);
    if (!built) return false;
    std::lock_guard<std::mutex> hold(m_fillMutex);
    LauncherCL launcher(this, built);
    const BufferInfo target = {buffer, 0};
    launcher.setBuffers(&target, 1);
    if (kernel == FillKernel::FillBytes || kernel == FillKernel::FillWords) launcher.setConst(&value, sizeof(value));
    const uint32_t n = static_cast<uint32_t>(count);
    launcher.setConst(&n, sizeof(n));
    // A refused argument refuses the launch (the shared kernel would still
    // hold the previous fill's buffer or count): the fill command does the work.
    float milliseconds = 0;
    return launcher.launch2D(static_cast<int32_t>(count), 1, form.groupSize, 1, nullptr, milliseconds) == CL_SUCCESS;
}

void* DeviceCL::getHostPtr(BufferBase* buffer, int64_t bytes, int32_t blocking)
{
    if (!buffer || !buffer->m_ptr || bytes <= 0 || bytes > buffer->m_size) return nullptr;
    cl_int status = CL_SUCCESS;
    void* p = __clewEnqueueMapBuffer(m_commandQueue, memOf(buffer), blocking ? CL_TRUE : CL_FALSE,
                                     CL_MAP_READ | CL_MAP_WRITE, 0, bytes, 0, nullptr, nullptr, &status);
    reportCommand("map", status);
    return status == CL_SUCCESS ? p : nullptr;
}

void DeviceCL::returnHostPtr(BufferBase* buffer, void* hostPtr)
{
    if (!buffer || !buffer->m_ptr || !hostPtr) return;
    reportCommand("unmap", __clewEnqueueUnmapMemObject(m_commandQueue, memOf(buffer), hostPtr, 0, nullptr, nullptr));
}

void DeviceCL::copyD2D(BufferBase* dst, const BufferBase* src, int64_t bytes, int64_t, int64_t dstOffset,
                       SyncObject* sync)
{
    if (!onOpenCLDevice(dst) || !onOpenCLDevice(src)) return;
    if (!checkCopyRange(src, 0, bytes) || !checkCopyRange(dst, dstOffset, bytes)) return;
    reportCommand("copy", __clewEnqueueCopyBuffer(m_commandQueue, memOf(src), memOf(dst), 0, dstOffset, bytes, 0,
                                                  nullptr, eventSlot(sync)));
}

void DeviceCL::copyH2D(BufferBase* dst, const void* hostSrc, int64_t bytes, int64_t dstOffset, SyncObject* sync)
{
    if (!hostSrc || !checkCopyRange(dst, dstOffset, bytes)) return;
    reportCommand("write", __clewEnqueueWriteBuffer(m_commandQueue, memOf(dst), CL_FALSE, dstOffset, bytes, hostSrc,
                                                    0, nullptr, eventSlot(sync)));
}

void DeviceCL::copyD2H(void* hostDst, const BufferBase* src, int64_t bytes, int64_t srcOffset, SyncObject* sync)
{
    if (!hostDst || !checkCopyRange(src, srcOffset, bytes)) return;
    reportCommand("read", __clewEnqueueReadBuffer(m_commandQueue, memOf(src), CL_FALSE, srcOffset, bytes, hostDst, 0,
                                                  nullptr, eventSlot(sync)));
}

void DeviceCL::allocate(Texture* texture, int64_t width, int64_t height)
{
    if (!texture) return;
    texture->m_device = this;
    texture->m_image = nullptr;
    const int64_t texelBytes = static_cast<int64_t>(BufferBase::componentChannels(texture->m_componentType)) *
                               BufferBase::componentBytes(texture->m_componentType);
    int64_t size = 0;
    const bool sizeOk = width >= 0 && height >= 0 && !__builtin_mul_overflow(width, height, &size) &&
                        !__builtin_mul_overflow(size, texelBytes, &size);
    texture->m_size = sizeOk ? size : 0;
    if (!sizeOk || !isValid() || refuseAllocation(texture->m_size))
    {
        logAllocationFailure(texture->m_size);
        texture->m_size = 0;
        return;
    }

    const cl_image_format format = {getChannelOrder(texture->m_componentType),
                                    getChannelType(texture->m_componentType)};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = static_cast<size_t>(texture->m_width);
    desc.image_height = static_cast<size_t>(texture->m_height);
    desc.image_depth = 1;
    cl_int status = CL_SUCCESS;
    cl_mem image =
        __clewCreateImage(m_context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, &format, &desc, nullptr, &status);
    if (status != CL_SUCCESS || !image)
    {
        logAllocationFailure(texture->m_size);
        cl_ulong maxAlloc = 0;
        if (__clewGetDeviceInfo(m_deviceId, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(maxAlloc), &maxAlloc, nullptr) !=
            CL_SUCCESS)
            maxAlloc = 0;
        log(LOG_CAT_ERROR, "CL Max Memory Allocation Size: %3.2fMB\n", toMB(static_cast<int64_t>(maxAlloc)));
        texture->m_size = 0;
        texture->m_image = nullptr;
        return;
    }
    texture->m_image = image;
    countImageAllocation(texture->m_size);
}

void DeviceCL::deallocate(Texture* texture)
{
    if (!texture) return;
    if (texture->m_image)
    {
        countImageRelease(texture->m_size);
        __clewReleaseMemObject(static_cast<cl_mem>(texture->m_image));
    }
    texture->m_device = nullptr;
    texture->m_image = nullptr;
    texture->m_size = 0;
    texture->m_width = 0;
    texture->m_height = 0;
}

void* DeviceCL::getHostPtr(Texture* texture, bool blocking)
{
    if (!texture || !texture->m_image) return nullptr;
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {static_cast<size_t>(texture->m_width), static_cast<size_t>(texture->m_height), 1};
    size_t rowPitch = 0;
    cl_int status = CL_SUCCESS;
    void* p = __clewEnqueueMapImage(m_commandQueue, static_cast<cl_mem>(texture->m_image), blocking ? CL_TRUE : CL_FALSE,
                                    CL_MAP_READ | CL_MAP_WRITE, origin, region, &rowPitch, nullptr, 0, nullptr,
                                    nullptr, &status);
    reportCommand("image map", status);
    return status == CL_SUCCESS ? p : nullptr;
}

void DeviceCL::returnHostPtr(Texture* texture, void* hostPtr)
{
    if (!texture || !texture->m_image || !hostPtr) return;
    reportCommand("image unmap", __clewEnqueueUnmapMemObject(m_commandQueue, static_cast<cl_mem>(texture->m_image),
                                                             hostPtr, 0, nullptr, nullptr));
}
} // namespace kvn
