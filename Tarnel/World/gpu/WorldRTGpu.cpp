/*
 * Renders a pixel region on one device and adds the result into the caller's frame buffers. An
 * algorithm must be attached first; prepare then settles compile options and work load, and render
 * clears the region buffers, cuts the region into sub-tiles and passes them to the algorithm one
 * by one. The sub-tiles share one accumulation buffer and one buffer per requested AOV channel,
 * laid out relative to the region's corner, from which copyResult or the read functions take the
 * pixels. Failures come back as status codes, except for unsupported frame buffers, which go
 * through notImplemented.
 */
#include "World/gpu/WorldRTGpu.h"

#include "World/gpu/DefaultRayCastFunc.h"
#include "World/gpu/FatNodeRayCastFunc.h"
#include "World/gpu/RtGpuPathTrace.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Profiling/ProfLogger.h>

#include "Cache/FileCacheCLUtil.h"
#include "Cache/FileCacheDisk.h"
#include "Cache/FileCacheMem.h"
#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "Texture/TextureBase.h"
#include "Volume/GridCallback.h"
#include "World/gpu/WorldRTGpuImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
// The option texts start with a space so that they can be appended to one another. Adding and
// removing use the same constant, so both work with the identical text.
constexpr const char* kSplitSceneOption = " -D USE_SPLIT_SCENE=1";
constexpr const char* kLsnaOption = " -D ENABLE_LSNA";
constexpr const char* kSquaredRoughnessOn = " -D USE_SQUARED_ROUGHNESS=1";
constexpr const char* kSquaredRoughnessOff = " -D USE_SQUARED_ROUGHNESS=0";
// Interface versions above this one use squared roughness.
constexpr uint32_t kSquaredRoughnessVersion = 0x1034FF;
// The device type that always takes the largest sub-tile.
constexpr int32_t kLargeTileDeviceType = 2;

// Memory tags of the world's buffers.
constexpr int32_t kTagLights = 0;
constexpr int32_t kTagScene = 4;
constexpr int32_t kTagRegion = 2;
constexpr int32_t kTagTextures = 3;

// Sets failed but never resets it, so one flag can collect the outcome of a series of calls. A
// request for 0 elements does not count as a failure.
template <typename T>
std::unique_ptr<kvn::Buffer<T>> makeBuffer(kvn::Device* device, int64_t n, int32_t tag, bool& failed)
{
    auto buffer = std::make_unique<kvn::Buffer<T>>();
    buffer->allocate(device, n, kvn::BufferBase::BUFFER_DEFAULT, tag);
    if (n > 0 && !buffer->isAllocated()) failed = true;
    return buffer;
}

// The pixel buffer of a device frame buffer of format 0 or 1; null for any
// other frame buffer.
kvn::BufferBase* pixelBuffer(FrameBufferBase* frameBuffer)
{
    if (auto* f4 = dynamic_cast<FrameBufferGpuBase<float4, pixel_f4>*>(frameBuffer)) return f4->getBuffer();
    if (auto* h4 = dynamic_cast<FrameBufferGpuBase<half4, pixel_half4>*>(frameBuffer)) return h4->getBuffer();
    return nullptr;
}

// An unallocated buffer gives 0, and so does an allocated one without bytes. copyResult tells the
// two apart to recognise a frame buffer backed by an image.
int64_t elementCount(kvn::BufferBase* buffer, int64_t elementSize)
{
    return buffer->isAllocated() ? buffer->getByteSize() / elementSize : 0;
}

[[noreturn]] void notImplemented()
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", WorldRTGpu::kNotImplemented);
}
} // namespace

// The family text may stand anywhere in the name. A null name selects the fat-node caster.
WorldRTGpu::RayCasterKind WorldRTGpu::chooseRayCaster(const char* deviceName)
{
    return deviceName && std::strstr(deviceName, kTwoLevelChipFamily) ? RAY_CASTER_TWO_LEVEL : RAY_CASTER_FAT_NODE;
}

// Gigabytes are decimal here: 1073741824 bytes count as 1.07, which gives the medium edge of 1024,
// while 999000000 bytes give the small edge of 512.
int WorldRTGpu::tileSizeFor(int64_t maxAllocation, int32_t deviceType)
{
    if (deviceType == kLargeTileDeviceType) return kTileLarge;
    const float gigabytes = static_cast<float>(maxAllocation) / 1000.f / 1000.f / 1000.f;
    return gigabytes < 1.0f ? kTileSmall : gigabytes < 2.0f ? kTileMedium : kTileLarge;
}

// Always returns false, so a function with a bool result can log and fail in one statement.
bool WorldRTGpu::allocationFailed()
{
    LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    return false;
}

WorldRTGpu::WorldRTGpu(kvn::Device* device, GlobalOption*) : WorldBase(WORLD_TYPE_GPU), m_device(device)
{
    bool failed = false;
    for (auto& buffer : m_sceneBuffers) buffer = makeBuffer<char>(device, 0, kTagScene, failed);
    // The option text is shared by all worlds, so it is searched before the define is added. The
    // search is for the bare macro name, so a define of it with another value is left in place.
    if (!std::strstr(s_clCompileOption, "USE_SPLIT_SCENE")) addCompileOption(kSplitSceneOption);

    m_bvhBuffer = makeBuffer<char>(device, 1, kTagLights, failed);
    m_textureHeaders = makeBuffer<GpuTextureHeader>(device, 1, kTagTextures, failed);
    m_dataBuffers = makeBuffer<float>(device, 1, kTagTextures, failed);
    m_dataBufferHeaders = makeBuffer<DataBufferHeader>(device, 1, kTagTextures, failed);
    m_sceneLights = makeBuffer<int>(device, 1, kTagLights, failed);
    m_lightHeader = makeBuffer<int2>(device, 1, kTagLights, failed);
    m_lightData = makeBuffer<char>(device, 1, kTagLights, failed);
    m_cameraBuffer = makeBuffer<CameraBlock>(device, 1, kTagLights, failed);
    m_renderBuffer = makeBuffer<float4>(device, kInitialRenderBufferSize, kTagRegion, failed);
    m_flagBuffer = makeBuffer<uint32_t>(device, 1, kTagRegion, failed);
    m_halfReadBuffer = makeBuffer<float4>(device, 4, kTagRegion, failed);
    m_colorTable = makeBuffer<half4>(device, 1, kTagRegion, failed);
    // A constructor has no status to return, so the failure is kept here and prepare reports it.
    m_constructionFailed = failed;

    char name[kvn::Device::kNameSize] = {};
    device->getDeviceName(name);
    m_rayCasterKind = chooseRayCaster(name);
    // Made with no reference: the world is its sole owner.
    if (m_rayCasterKind == RAY_CASTER_TWO_LEVEL)
        m_rayCastFunc.adopt(new DefaultRayCastFunc());
    else
        m_rayCastFunc.adopt(new FatNodeRayCastFunc());

    const int64_t maxAllocation = device->getMaxAllocationSize();
    m_tileSize = tileSizeFor(maxAllocation, static_cast<int32_t>(device->m_type));
    LogWriter::getInstance().print(LOG_BASE, "tile: %d (%3.2fGB)\n", m_tileSize,
                                   static_cast<double>(static_cast<float>(maxAllocation) / 1000.f / 1000.f / 1000.f));

    // The managers are created before the segment maps that point at them, and the destructor
    // detaches the maps while the managers still exist.
    m_textureMemory.adopt(new DeviceMemManager(device, kTagTextures));
    m_textureSegments.setManager(m_textureMemory.get());
    m_gridMemory.adopt(new DeviceMemManager(device, kTagTextures));
    m_gridSegments.setManager(m_gridMemory.get());
}

WorldRTGpu::~WorldRTGpu()
{
    // The device side points at the cache, the cache into the storage.
    m_fileCacheUtil.reset();
    m_fileCache.reset();
    m_textureSegments.detachAll();
    m_gridSegments.detachAll();
}

// Keeps a reference to the camera even when its record cannot be uploaded, and a null camera only
// drops the old reference. The wait ends the upload before returning, so the caller may then
// change the camera's data without disturbing the copy.
void WorldRTGpu::setCamera(const Camera* camera)
{
    m_camera.reset(const_cast<Camera*>(camera));
    if (!camera || !m_cameraBuffer->isAllocated()) return;
    m_device->copyH2D(m_cameraBuffer.get(), &camera->m_data, sizeof(CameraBlock), 0, nullptr);
    m_device->waitForCompletion();
}

int WorldRTGpu::prepare(int2 xRange, int2 yRange, int2 imageSize, Option options)
{
    if (!m_algorithm) return kNoAlgorithm;
    if (m_constructionFailed) return kAllocationFailed;
    if (options.m_localShadingNormalAdaption)
        addCompileOption(kLsnaOption);
    else
        removeCompileOption(kLsnaOption);
    // One of the two defines is added and its opposite removed, so a world prepared earlier with
    // the other setting leaves no contradicting define in the shared text.
    const bool squared = options.m_kzrsLoadApiVersion > kSquaredRoughnessVersion;
    addCompileOption(squared ? kSquaredRoughnessOn : kSquaredRoughnessOff);
    removeCompileOption(squared ? kSquaredRoughnessOff : kSquaredRoughnessOn);

    const uint32_t t = std::min(options.m_tileSize, static_cast<uint32_t>(m_tileSize));
    // Caps the work load at the pixel count of one full sub-tile. With an edge of 1024 the limit
    // is 1048576, so a work load of 2000000 is cut to that. The product is formed in 64 bits
    // because t is a 32-bit value.
    const int64_t limit = static_cast<int64_t>(t) * t;
    Option copy = options;
    copy.m_workLoad = static_cast<uint32_t>(
        std::min<int64_t>(static_cast<int32_t>(options.m_workLoad), std::min<int64_t>(limit, INT32_MAX)));
    return m_algorithm->prepare(this, xRange, yRange, imageSize, copy);
}

// Only ever grows the buffers, so a smaller region reuses the larger allocation. The flag buffer
// is cleared just when it grows, while the render buffer is cleared on each call because render
// accumulates into it.
bool WorldRTGpu::prepareRegionBuffers(int64_t n)
{
    const bool grown = n > m_renderBuffer->getSize();
    if (grown && !m_renderBuffer->setSize(n, false)) return allocationFailed();
    if (n > m_flagBuffer->getSize())
    {
        if (!m_flagBuffer->setSize(n, false)) return allocationFailed();
        m_device->clear(m_flagBuffer.get());
        setGpuMemoryUsage("m_flagBuffer", 4ull * static_cast<uint64_t>(m_flagBuffer->getSize()));
    }
    if (!m_renderBuffer->isAllocated()) return allocationFailed();
    // Only the part a region writes is cleared: the new region's and what
    // the last one left (new memory from a growth counts as written).
    const int64_t used = grown ? m_renderBuffer->getSize() : std::max(m_renderBufferUsed, n);
    // Each element takes 16 bytes. After a region of 1000 pixels, one of 100 still clears 1000
    // elements, and the next region of 100 clears only 100. This holds as long as
    // m_renderBufferUsed covers everything written since the last clear.
    m_device->clearBytes(m_renderBuffer.get(), std::min(used, m_renderBuffer->getSize()) * 16);
    m_renderBufferUsed = n;
    setGpuMemoryUsage("m_renderBuffer", 16ull * static_cast<uint64_t>(m_renderBuffer->getSize()));
    return true;
}

// For a box of 3 by 4 by 12 the diagonal is 13 and the extent 19.5. A larger extent set by the
// caller is kept, and the caller's own options are not modified.
Option WorldRTGpu::withWorldExtent(const Option& options) const
{
    Option copy = options;
    const float dx = m_aabb.m_max.x - m_aabb.m_min.x;
    const float dy = m_aabb.m_max.y - m_aabb.m_min.y;
    const float dz = m_aabb.m_max.z - m_aabb.m_min.z;
    const float extent = 1.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    copy.m_worldExtent = std::max(extent, options.m_worldExtent);
    return copy;
}

// Buffers are sized for the whole region, not for a sub-tile, since the sub-tiles write into them
// at their offsets. Channels without a frame buffer are passed over, and a buffer they already
// have stays as it is.
int WorldRTGpu::prepareAovBuffers(int64_t n, int2 xRange, int2 yRange, const Option& options)
{
    for (int i = 0; i < RtGpuAlgorithmBase::kAovBufferCount; ++i)
    {
        FrameBufferBase* frameBuffer = options.m_aovs[i];
        if (!frameBuffer) continue;
        std::unique_ptr<kvn::Buffer<half4>>& buffer = m_aovBuffers[i];
        bool fresh = false;
        if (!buffer)
        {
            buffer = std::make_unique<kvn::Buffer<half4>>();
            buffer->allocate(m_device, n, kvn::BufferBase::BUFFER_DEFAULT, kTagLights);
            fresh = true;
        }
        else if (buffer->getSize() < n)
        {
            // The tag is read first so that the new buffer can carry it on. The old memory is
            // released, and the device waited for, before the larger request, so the two need not
            // exist side by side.
            const int32_t tag = buffer->m_tag;
            buffer->release();
            m_device->waitForCompletion();
            buffer->allocate(m_device, n, kvn::BufferBase::BUFFER_DEFAULT, tag);
            fresh = true;
        }
        if (n > 0 && (!buffer->isAllocated() || buffer->getSize() < n)) return kAllocationFailed;
        // New device memory holds no sums yet: a kept variance buffer starts
        // from zero rather than from whatever the memory held.
        if (fresh || i != kVarianceChannel || options.m_varianceBufferMode == 0)
        {
            if (buffer->isAllocated()) m_device->clear(buffer.get());
        }
        // In mode 1 the variance starts from the caller's frame buffer. This has to follow the
        // clear above, which would otherwise wipe it.
        if (i == kVarianceChannel && options.m_varianceBufferMode == 1)
        {
            const int status = WorldRTGpuImpl::setResultHalf(frameBuffer, xRange, yRange, buffer.get());
            if (status == kNotImplemented) notImplemented();
            if (status != 0) return status;
        }
    }
    return 0;
}

// Leaves the result in the render and AOV buffers without touching the colour frame buffer. The
// other overload adds the copy step.
int WorldRTGpu::render(int2 xRange, int2 yRange, int2 imageSize, Option options, bool)
{
    if (!m_algorithm) return kNoAlgorithm;
    const int64_t t = std::min<int64_t>(static_cast<uint32_t>(m_tileSize), options.m_tileSize);
    if (t < kMinTileSize)
    {
        std::snprintf(s_error.m_message, sizeof s_error.m_message,
                      "tile size %lld is below the smallest sub-tile edge %lld", static_cast<long long>(t),
                      static_cast<long long>(kMinTileSize));
        return kInvalidParameter;
    }
    // Widened to 64 bits before subtracting, so ranges far apart cannot overflow. An empty or
    // reversed range gives n = 0.
    const int64_t w0 = static_cast<int64_t>(xRange.y) - xRange.x;
    const int64_t h0 = static_cast<int64_t>(yRange.y) - yRange.x;
    const int64_t n = w0 > 0 && h0 > 0 ? w0 * h0 : 0;
    if (!prepareRegionBuffers(n)) return kAllocationFailed;
    const Option copy = withWorldExtent(options);

    // Halve the longer side of the sub-tile until it holds at most t * t
    // pixels (both sides made even first, so halves tile the region).
    const int64_t limit = t * t;
    int64_t w = w0;
    int64_t h = h0;
    // With t = 512 the limit is 262144, and a region of 1920 by 1080 shrinks to 960 by 1080, 960
    // by 540 and then 480 by 540, which is 259200 pixels. That makes 4 columns and 2 rows.
    // Rounding up to even sides keeps two halves from falling a pixel short of an odd side.
    while (w * h > limit)
    {
        w = (w + 1) & ~int64_t(1);
        h = (h + 1) & ~int64_t(1);
        if (w <= h)
            h >>= 1;
        else
            w >>= 1;
    }

    if (const int status = prepareAovBuffers(n, xRange, yRange, options)) return status;

    RtGpuAlgorithmBase::RenderTarget target{};
    target.m_frameBuffer = m_renderBuffer.get();
    target.m_size = {static_cast<int32_t>(std::max<int64_t>(w0, 0)), static_cast<int32_t>(std::max<int64_t>(h0, 0))};
    for (int i = 0; i < RtGpuAlgorithmBase::kAovBufferCount; ++i) target.m_aov[i] = m_aovBuffers[i].get();

    // An empty region succeeds, but only after the buffers were prepared, so sums of the previous
    // region are gone by now.
    if (n == 0) return 0;
    for (int64_t y = yRange.x; y < yRange.y; y += h)
        for (int64_t x = xRange.x; x < xRange.y; x += w)
        {
            // The offset is relative to the region because the buffers hold only the region, while
            // the sub-ranges stay in image coordinates. The last column and row are cut at the
            // region's edge.
            target.m_offset = {static_cast<int32_t>(x - xRange.x), static_cast<int32_t>(y - yRange.x)};
            const int2 subX = {static_cast<int32_t>(x), static_cast<int32_t>(std::min<int64_t>(x + w, xRange.y))};
            const int2 subY = {static_cast<int32_t>(y), static_cast<int32_t>(std::min<int64_t>(y + h, yRange.y))};
            // The first failing sub-tile ends the loop; those after it are not rendered, and
            // earlier ones keep their results in the buffers.
            if (const int status = m_algorithm->render(this, subX, subY, imageSize, target, copy)) return status;
        }
    return 0;
}

int WorldRTGpu::render(int2 xRange, int2 yRange, FrameBufferBase* target, Option options)
{
    if (!m_algorithm) return kNoAlgorithm;
    if (!target) return kNotImplemented;
    // An aborted render still hands on the passes it finished.
    const int rendered = render(xRange, yRange, target->getSize(), options, false);
    if (rendered != 0 && rendered != RtGpuPathTrace::kAborted) return rendered;
    // Must come after the render, since in mode 1 that call still needs the old variance in this
    // frame buffer. Clearing it before the copy keeps the old values from being counted a second
    // time.
    if (FrameBufferBase* variance = options.m_aovs[kVarianceChannel]) variance->clear();
    const int status = copyResult(xRange, yRange, target, options);
    waitForCompletion();
    // An abort is reported even though its finished passes were copied, and it takes precedence
    // over the status of the copy.
    return rendered != 0 ? rendered : status;
}

// The source origin is (0, 0) because the render buffer starts at the region's corner, while the
// destination origin is the region's place in the full image. The colour goes first, and the AOVs
// are only copied once it has succeeded.
int WorldRTGpu::copyResult(int2 xRange, int2 yRange, FrameBufferBase* target, const Option& options)
{
    ProfLogger scope(getProfile(), "getResult");
    if (target->isHost()) notImplemented();
    const int2 size = {xRange.y - xRange.x, yRange.y - yRange.x};
    const int2 origin = {xRange.x, yRange.x};
    kvn::BufferBase* pixels = pixelBuffer(target);
    const int format = target->getPixelFormat();
    if (!pixels || (format != FrameBufferBase::PIXEL_FLOAT4 && format != FrameBufferBase::PIXEL_HALF4))
        notImplemented();

    int status = 0;
    // The element size follows the format, 16 bytes for float4 and 8 for half4. A buffer with a
    // handle but no bytes falls through to the image branch.
    if (elementCount(pixels, format == FrameBufferBase::PIXEL_FLOAT4 ? 16 : 8) > 0)
        status = WorldRTGpuImpl::copySubRect(
            m_device, m_renderBuffer.get(), pixels, {0, 0}, size, size, origin, target->getSize(),
            format == FrameBufferBase::PIXEL_FLOAT4 ? WorldRTGpuImpl::kCopyToF4 : WorldRTGpuImpl::kCopyToH4);
    else if (pixels->isAllocated() && pixels->getHandle())
    {
        // An image-backed frame buffer: add the image into the region, then
        // write the sums back into the image.
        status = WorldRTGpuImpl::copySubRect(m_device, m_renderBuffer.get(), pixels, {0, 0}, size, size, origin,
                                             target->getSize(), WorldRTGpuImpl::kAddFromImage);
        // Runs only if the addition worked, as writing back without it would replace the image's
        // sums. Afterwards the render buffer holds the image's earlier sums too, which a later
        // read of it will see.
        if (status == 0)
            status = WorldRTGpuImpl::copySubRect(m_device, m_renderBuffer.get(), pixels, {0, 0}, size, size, origin,
                                                 target->getSize(), WorldRTGpuImpl::kCopyToImage);
    }
    if (status) return status;
    waitForCompletion();

    for (int i = 0; i < RtGpuAlgorithmBase::kAovBufferCount; ++i)
    {
        FrameBufferBase* aov = options.m_aovs[i];
        if (!aov || aov->isHost()) continue; // host AOV frame buffers receive nothing from a device world
        kvn::BufferBase* aovPixels = pixelBuffer(aov);
        const int aovFormat = aov->getPixelFormat();
        // Half4 AOV frame buffers are skipped without an error, whereas any other format than
        // float4 raises one.
        if (aovFormat == FrameBufferBase::PIXEL_HALF4) continue;
        if (aovFormat != FrameBufferBase::PIXEL_FLOAT4 || !aovPixels) notImplemented();
        if (elementCount(aovPixels, 16) == 0 || !m_aovBuffers[i]) continue;
        status = WorldRTGpuImpl::copySubRect(m_aovBuffers[i]->m_device, m_aovBuffers[i].get(), aovPixels, {0, 0},
                                             size, size, origin, aov->getSize(), WorldRTGpuImpl::kCopyH4ToF4);
        if (status) return status;
    }
    return 0;
}

// This setter and those below it forward to the algorithm and do nothing without one. The value is
// not remembered, so it has to be set after the algorithm is attached.
void WorldRTGpu::setRandomNumberType(const char* name)
{
    if (m_algorithm) m_algorithm->setRandomNumberType(name);
}

void WorldRTGpu::setRandomNumberOffset(unsigned offset)
{
    if (m_algorithm) m_algorithm->setRandomNumberOffset(offset);
}

void WorldRTGpu::hasLightChanged()
{
    if (m_algorithm) m_algorithm->hasLightChanged();
}

void WorldRTGpu::reset()
{
    if (m_algorithm) m_algorithm->reset();
}

void WorldRTGpu::setFrameCountOverride(unsigned frameIndex)
{
    if (m_algorithm) m_algorithm->setFrameCountOverride(frameIndex);
}

int WorldRTGpu::getActiveCounts() const
{
    return m_algorithm ? m_algorithm->getActiveCounts() : 0;
}

// Negative sides count as 0. Unlike prepareRegionBuffers this sets the size exactly, so it can
// also request a smaller buffer.
void WorldRTGpu::clearRenderBuffer(int2 size)
{
    const int64_t n = static_cast<int64_t>(std::max(size.x, 0)) * std::max(size.y, 0);
    if (!m_renderBuffer->setSize(n, false))
    {
        allocationFailed();
        return;
    }
    if (m_renderBuffer->isAllocated()) m_device->clear(m_renderBuffer.get());
    // The whole buffer is zero now, so the next region has only its own part to clear.
    m_renderBufferUsed = 0;
}

// Copies no more than the buffer holds, so elements of the destination beyond that keep their old
// values.
void WorldRTGpu::readRenderBuffer(float4* destination, int count)
{
    if (count <= 0 || !destination) return;
    const int64_t n = std::min<int64_t>(count, m_renderBuffer->getSize());
    if (n > 0) m_device->copyD2H(destination, m_renderBuffer.get(), n * 16, 0, nullptr);
    m_device->waitForCompletion();
}

void WorldRTGpu::readRenderBuffer(half4* destination, int count, AOVChannel channel)
{
    if (count < 0) return;
    if (channel == kColorChannel)
    {
        // Never convert past the render buffer's end.
        const int n = static_cast<int>(std::min<int64_t>(count, m_renderBuffer->getSize()));
        // The staging buffer counts in 16-byte float4 elements but receives 8-byte half4 pixels.
        // Five pixels need 40 bytes: 40 / 16 gives 2, and the extra one makes 48 bytes. It also
        // keeps the size above zero when n is 0.
        if (!m_halfReadBuffer->setSize(static_cast<int64_t>(n) * 8 / 16 + 1, false))
        {
            allocationFailed();
            return;
        }
        // The conversion comes before the destination test, so a call with a null destination
        // still fills the staging buffer.
        WorldRTGpuImpl::convertF4ToH4(m_device, m_renderBuffer.get(), m_halfReadBuffer.get(), n);
        if (n == 0 || !destination) return;
        m_device->copyD2H(destination, m_halfReadBuffer.get(), static_cast<int64_t>(n) * 8, 0, nullptr);
        m_device->waitForCompletion();
        return;
    }
    if (channel < 0 || channel >= RtGpuAlgorithmBase::kAovBufferCount) return;
    kvn::Buffer<half4>* buffer = m_aovBuffers[channel].get();
    if (!buffer || count == 0 || !destination) return;
    const int64_t n = std::min<int64_t>(count, buffer->getSize());
    m_device->copyD2H(destination, buffer, n * 8, 0, nullptr);
    m_device->waitForCompletion();
}

void WorldRTGpu::waitForCompletion() const
{
    m_device->waitForCompletion();
}

uint64_t WorldRTGpu::getTexCacheUsage() const
{
    return m_fileCache ? static_cast<uint64_t>(m_fileCache->getUsedPercent()) : 0;
}

// A new cache becomes a member only once its storage is in place, so a failed allocation leaves
// the world without a cache. To change the size of an existing one, release it first by passing 0.
void WorldRTGpu::setupOoc(unsigned sizeMB, unsigned toDisk, const char* path)
{
    if (sizeMB == 0)
    {
        // The cache points into the storage: both go together.
        m_fileCacheUtil.reset();
        m_fileCache.reset();
        m_oocStorage = Array<uint8_t, 0>();
        return;
    }
    if (m_fileCache) return;
    // Widened before the shift: 4096 MB is 4294967296 bytes, which 32 bits cannot hold.
    const uint64_t bytes = static_cast<uint64_t>(sizeMB) << 20;
    std::unique_ptr<FileCache> cache;
    if (toDisk)
    {
        auto disk = std::make_unique<FileCacheDisk>();
        disk->configure(bytes, path, kOocLineSize);
        // A folder the cache refused (logged there): textures stay in memory.
        if (!disk->getStoragePath().empty())
            cache = std::move(disk);
    }
    // Reached for a memory cache and as the fallback from disk. In the fallback the path is
    // withheld, as it names the folder that was just refused.
    if (!cache)
    {
        cache = std::make_unique<FileCacheMem>();
        cache->configure(bytes, toDisk ? nullptr : path, kOocLineSize);
    }
    if (!m_oocStorage.setSize(cache->getCacheSize(), true))
    {
        allocationFailed();
        return;
    }
    // An empty array has no first element to take the address of, so null is passed instead.
    cache->setCacheStorage(m_oocStorage.getSize() ? &m_oocStorage[0] : nullptr);
    m_fileCache = std::move(cache);
    m_fileCacheUtil = std::make_unique<FileCacheCLUtil>();
}

void WorldRTGpu::addProfile(const char* name, float ms, int globalX, int globalY, int localX, int localY,
                            const char* file, const char* options)
{
    const int mode = isProfilingEnabled();
    if (mode == 0) return;
    // Created on the first profiled call, which fixes its kind and file path. A later change of
    // mode or path does not affect an existing profiler.
    if (!m_profiler)
    {
        if (mode == 1)
            m_profiler = std::make_unique<ProfilerBase>();
        else
            m_profiler = std::make_unique<Profiler>(m_profileFilePath);
        m_profiler->reset();
    }
    m_profiler->add(name, ms, globalX, globalY, localX, localY, file, options);
}

void WorldRTGpu::kernelCountClear() const
{
    if (m_profiler) m_profiler->kernelCountClear();
}

void WorldRTGpu::printStatistics() const
{
    if (!m_profiler || m_profiler->getRecords().isEmpty()) return;
    const Array<ProfileData>& records = m_profiler->getRecords();
    double sum = 0.0;
    // Dividing by the count plus one avoids a division by zero for a record with count 0. A total
    // of 12 ms with count 3 gives 3 ms.
    for (const ProfileData& r : records) sum += r.m_total / (static_cast<double>(r.m_count) + 1.0);
    LogWriter& log = LogWriter::getInstance();
    log.print(LOG_BASE, "\n>> Per Kernel Statistics (ms)\n");
    for (const ProfileData& r : records)
    {
        const double mean = r.m_total / (static_cast<double>(r.m_count) + 1.0);
        // The percentage is a share of the summed means, not of total time: means of 3 and 1 ms
        // print as 75% and 25%, however often each kernel ran. If the sum is zero, 100% is
        // printed.
        log.print(LOG_BASE, "%5.2f (%4.1f%%) %s\n", mean, sum > 0.0 ? mean * 100.0 / sum : 100.0, r.m_name);
    }
}
} // namespace Tarnel
