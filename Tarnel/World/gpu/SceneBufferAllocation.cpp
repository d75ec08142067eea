/*
 * Creates a scene buffer and fills it from host memory, falling back from default to
 * host-accessible memory. The size is first compared with the device's single-allocation limit to
 * choose the memory type, and a failed allocation is retried once as host-accessible. Data is
 * copied only after an allocation has succeeded, and ownership passes to the caller.
 */
#include "World/gpu/SceneBufferAllocation.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>

namespace Tarnel
{
namespace
{
// The source name and line handed to processError as the error's origin; they do not follow this
// function's own position.
constexpr const char* kSbaSource = "World/WorldRTGpu/Factory/WorldRTGpuFactory";
constexpr int kSbaSourceLine = 963;
constexpr int kSbaNoMemory = 2;

// Divides by 2^30, so 3221225472 bytes print as 3.00 although the messages say GB.
double sbaGiB(uint64_t bytes)
{
    return static_cast<double>(static_cast<float>(bytes) / (1024.f * 1024.f * 1024.f));
}
} // namespace

std::unique_ptr<kvn::Buffer<char>> SceneBufferAllocation::makeSceneBuffer(kvn::Device* device, const void* data,
                                                                          uint64_t n)
{
    LogWriter& log = LogWriter::getInstance();
    const int64_t maxAllocation = device->getMaxAllocationSize();
    kvn::BufferBase::BufferType type = kvn::BufferBase::BUFFER_DEFAULT;
    // A device that reports no limit (negative) takes every size.
    if (maxAllocation >= 0 && n > static_cast<uint64_t>(maxAllocation))
    {
        log.print(LOG_GPU,
                  "Allocation Size is more than max allocation size of the device (%3.2fGB).\nTrying to allocate "
                  "%3.2fGB.\n",
                  sbaGiB(static_cast<uint64_t>(maxAllocation)), sbaGiB(n));
        type = kvn::BufferBase::BUFFER_HOST_ACCESSIBLE;
    }
    auto buffer = std::make_unique<kvn::Buffer<char>>();
    // Must come before the casts to int64_t below, which would turn such a size negative.
    if (n > static_cast<uint64_t>(INT64_MAX))
        ErrorStruct::processError(kSbaSource, kSbaSourceLine, "0", "GPU memory allocation for scene failed",
                                  kSbaNoMemory);
    buffer->allocate(device, static_cast<int64_t>(n), type, kSceneTag);
    // An empty buffer has no allocation to test, so it leaves before the check that would take it
    // for a failure. data is not read in this case and may be null.
    if (n == 0) return buffer;
    if (!buffer->isAllocated())
    {
        // The buffer has logged "Buffer allocation failure".
        log.print(LOG_ERROR, "Buffer allocation failed %3.2fGB\n", sbaGiB(n));
        // Retries with a fresh buffer object. If the size was over the limit, the first attempt
        // was host-accessible already and this repeats the same kind.
        buffer = std::make_unique<kvn::Buffer<char>>();
        buffer->allocate(device, static_cast<int64_t>(n), kvn::BufferBase::BUFFER_HOST_ACCESSIBLE, kSceneTag);
        if (!buffer->isAllocated())
        {
            buffer.reset();
            ErrorStruct::processError(kSbaSource, kSbaSourceLine, "0", "GPU memory allocation for scene failed",
                                      kSbaNoMemory);
        }
        log.print(LOG_ERROR, "Buffer allocated using zero copy mem %3.2fGB\n", sbaGiB(n));
    }
    device->copyH2D(buffer.get(), data, static_cast<int64_t>(n), 0, nullptr);
    return buffer;
}
} // namespace Tarnel
