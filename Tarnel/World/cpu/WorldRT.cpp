/*
 * Runs the render algorithm on a region and hands its pixels on, either by adding them into a
 * frame buffer or by leaving them in the world's render buffer for readRenderBuffer. Both render
 * overloads size that buffer first, then bind the world's own output buffers in their copy of the
 * options, and only then call the algorithm. The region's pixels lie row by row without gaps, so
 * adding them to a frame needs a change of offset and a clip. Calls that need the algorithm fail
 * or do nothing until setAlgorithm has been called.
 */
#include "World/cpu/WorldRT.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <Profiling/ProfLogger.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "Scene/Scene.h"
#include "World/cpu/RtEmbree.h"

namespace Tarnel
{
namespace
{
using DeviceFloat4 = FrameBufferGpuBase<float4, pixel_f4>;

// Ranges are half-open: x (2, 6) and y (1, 4) hold 4 * 3 = 12 pixels. Empty or reversed ranges
// count as 0, and the 64-bit widths keep the subtraction from overflowing.
int64_t regionPixels(int2 xRange, int2 yRange)
{
    const int64_t width = static_cast<int64_t>(xRange.y) - xRange.x;
    const int64_t height = static_cast<int64_t>(yRange.y) - yRange.x;
    return width > 0 && height > 0 ? width * height : 0;
}

// pixels[y * width + x] += region[(y - y0) * (x1 - x0) + (x - x0)] over the
// part of the region that lies inside the width x height pixels.
void addRegion(float4* pixels, int width, int height, int2 xRange, int2 yRange, const float4* region)
{
    // The stride comes from the unclipped range, since the region keeps its full rows even where
    // they stick out of the frame.
    const int64_t regionWidth = static_cast<int64_t>(xRange.y) - xRange.x;
    const int xBegin = xRange.x > 0 ? xRange.x : 0;
    const int xEnd = xRange.y < width ? xRange.y : width;
    const int yBegin = yRange.x > 0 ? yRange.x : 0;
    const int yEnd = yRange.y < height ? yRange.y : height;
    for (int y = yBegin; y < yEnd; ++y)
    {
        float4* row = pixels + static_cast<int64_t>(y) * width;
        // Shifted by the region's left edge so that one x indexes both rows. For x (10, 20), y
        // starting at 5 and row 6, the offset is 1 * 10 - 10 = 0, and source[10] is the first
        // pixel of the region's second row.
        const float4* source = region + (static_cast<int64_t>(y) - yRange.x) * regionWidth - xRange.x;
        for (int x = xBegin; x < xEnd; ++x)
            row[x] += source[x];
    }
}

// Adds the region into a frame buffer of any kind: a host float4 buffer in
// place, a device float4 buffer through a host mapping, anything else
// through a float4 copy of the whole buffer. False when the pixels could not
// be reached.
bool accumulate(FrameBufferBase* frameBuffer, int2 xRange, int2 yRange, const float4* region)
{
    const int width = frameBuffer->getWidth();
    const int height = frameBuffer->getHeight();
    const uint64_t pixelCount = frameBuffer->getPixelCount();
    if (auto* host = dynamic_cast<WorldRT::AovBuffer*>(frameBuffer))
    {
        // The storage is checked against the frame size, because addRegion clips to width and
        // height only.
        if (host->getPixels().getSize() < pixelCount)
            return false;
        addRegion(host->begin(), width, height, xRange, yRange, region);
        return true;
    }
    if (auto* device = dynamic_cast<DeviceFloat4*>(frameBuffer); device && !device->isInteropBuffer())
    {
        ScopedDeviceMap map(device->getDevice(), device->getBuffer(),
                            static_cast<int64_t>(pixelCount * sizeof(float4)));
        if (!map.get())
            return false;
        addRegion(static_cast<float4*>(map.get()), width, height, xRange, yRange, region);
        return true;
    }
    // Nothing to add, and pixels[0] below needs an element.
    if (pixelCount == 0)
        return true;
    std::vector<float4> pixels(pixelCount);
    // The whole frame is read and later written back, so a change made to it elsewhere between the
    // two calls is overwritten.
    frameBuffer->read(0, width, 0, height, &pixels[0].x);
    addRegion(pixels.data(), width, height, xRange, yRange, region);
    frameBuffer->write(0, width, 0, height, &pixels[0].x);
    return true;
}
} // namespace

WorldRT::WorldRT() : WorldBase(WORLD_TYPE_CPU) {}

WorldRT::~WorldRT() = default;

void WorldRT::setCamera(const Camera* camera)
{
    m_camera.reset(const_cast<Camera*>(camera));
}

void WorldRT::setScene(const Scene* scene)
{
    m_scene.reset(const_cast<Scene*>(scene));
}

int WorldRT::prepare(int2 xRange, int2 yRange, int2 frameBufferSize, Option options)
{
    if (!m_algorithm)
        return kRenderFailed;
    return m_algorithm->prepare(xRange, yRange, frameBufferSize, options);
}

bool WorldRT::sizeRenderBuffer(int64_t count)
{
    // A negative count is refused before the cast, which would turn -1 into the largest unsigned
    // value.
    return count >= 0 && m_renderBuffer.setSize(static_cast<uint64_t>(count));
}

int WorldRT::render(int2 xRange, int2 yRange, FrameBufferBase* frameBuffer, Option options)
{
    ProfLogger scope(getProfile(), "Render");
    if (!m_algorithm || !frameBuffer)
        return kRenderFailed;
    const int64_t count = regionPixels(xRange, yRange);
    // An empty region is a success and leaves the buffers as they are.
    if (count == 0)
        return 0;
    if (!sizeRenderBuffer(count))
        return kRenderFailed;
    // Works on this call's copy of the options, so the caller's slots keep pointing at its own
    // buffers.
    initAovBuffers(xRange, yRange, &options);
    // A refused region has rendered nothing; an aborted one keeps the passes
    // it finished, and its status still reaches the caller.
    const int status = m_algorithm->render(this, xRange, yRange, frameBuffer->getSize(), m_renderBuffer, options);
    if (status != 0 && status != RtEmbree::kAborted)
        return status;
    // The copy of the frame that accumulate may make can run out of memory.
    try
    {
        return accumulate(frameBuffer, xRange, yRange, m_renderBuffer.getPtr()) ? status : kRenderFailed;
    }
    catch (const std::bad_alloc&)
    {
        return kRenderFailed;
    }
}

// Adds to no frame buffer: the result stays in the render buffer, to be fetched with
// readRenderBuffer.
int WorldRT::render(int2 xRange, int2 yRange, int2 bufferSize, Option options, bool)
{
    const int64_t count = regionPixels(xRange, yRange);
    if (count == 0)
        return 0;
    if (!m_algorithm)
        return kRenderFailed;
    // The algorithm writes the region's pixels; the buffer keeps room for
    // them even when the frame size the caller reads back is smaller.
    if (!sizeRenderBuffer(count))
        return kRenderFailed;
    const int64_t bufferCount = regionPixels({0, bufferSize.x}, {0, bufferSize.y});
    if (bufferCount > 0 && !sizeRenderBuffer(bufferCount))
        return kRenderFailed;
    initAovBuffers(xRange, yRange, &options);
    return m_algorithm->render(this, xRange, yRange, bufferSize, m_renderBuffer, options);
}

void WorldRT::initAovBuffers(int2 xRange, int2 yRange, Option* options)
{
    const int width = xRange.y - xRange.x;
    const int height = yRange.y - yRange.x;
    for (int channel = 0; channel < AOV_MAX; ++channel)
    {
        FrameBufferBase* target = options->m_aovs[channel];
        // An unbound channel stays unbound, and a host buffer is written by the algorithm
        // directly.
        if (!target || target->isHost())
            continue;
        // Made at first need and kept for later renders, which only resize it.
        std::unique_ptr<AovBuffer>& own = m_aovBuffers[channel];
        if (!own)
            own.reset(new AovBuffer(FrameBufferBase::PIXEL_FLOAT4));
        own->setSize(width, height);
        // A size that did not take effect is how a failed setSize shows here.
        if (own->getWidth() != width || own->getHeight() != height)
        {
            // No memory for the region: the channel is not written this time.
            options->m_aovs[channel] = nullptr;
            continue;
        }
        // Channels other than variance start at zero. Variance does so in mode 0, starts from the
        // target's present values in mode 1, and in other modes goes on from what the world's
        // buffer already holds.
        if (channel != AOV_VARIANCE || options->m_varianceBufferMode == 0)
            own->clear();
        else if (options->m_varianceBufferMode == 1)
        {
            own->clear();
            target->read(xRange.x, xRange.y, yRange.x, yRange.y, &own->begin()->x);
        }
        options->m_aovs[channel] = own.get();
    }
}

WorldRT::AovBuffer* WorldRT::getAovBuffer(int channel) const
{
    return channel >= 0 && channel < AOV_MAX ? m_aovBuffers[channel].get() : nullptr;
}

// Also resizes the render buffer to the given frame, whereas the output buffers keep their size
// and are only zeroed.
void WorldRT::clearRenderBuffer(int2 size)
{
    const int64_t count = regionPixels({0, size.x}, {0, size.y});
    if (sizeRenderBuffer(count) && count > 0)
        std::memset(static_cast<void*>(m_renderBuffer.getPtr()), 0, static_cast<size_t>(count) * sizeof(float4));
    for (const std::unique_ptr<AovBuffer>& buffer : m_aovBuffers)
        if (buffer)
            buffer->clear();
}

void WorldRT::readRenderBuffer(float4* destination, int count)
{
    if (!destination)
        return;
    // Pixels past the end of the buffer read as zeros, so destination is filled for the full count
    // whatever was rendered last.
    const uint64_t available = m_renderBuffer.getSize();
    for (int i = 0; i < count; ++i)
        destination[i] = static_cast<uint64_t>(i) < available ? m_renderBuffer[static_cast<uint64_t>(i)]
                                                              : float4{0.f, 0.f, 0.f, 0.f};
}

void WorldRT::readRenderBuffer(half4* destination, int count, AOVChannel channel)
{
    if (!destination)
        return;
    // A channel the world never made a buffer for reads as zeros.
    const float4* source = nullptr;
    uint64_t available = 0;
    // Tested first because this value equals AOV_MAX, which getAovBuffer turns down as out of
    // range.
    if (channel == kRenderBufferChannel)
    {
        source = m_renderBuffer.getPtr();
        available = m_renderBuffer.getSize();
    }
    else if (const AovBuffer* buffer = getAovBuffer(channel))
    {
        source = buffer->begin();
        // The smaller of the two keeps the loop inside the storage when it holds fewer pixels than
        // the frame size says.
        available = std::min(buffer->getPixelCount(), buffer->getPixels().getSize());
    }
    const half4 zero = make_half4(0.f, 0.f, 0.f, 0.f);
    for (int i = 0; i < count; ++i)
    {
        const uint64_t index = static_cast<uint64_t>(i);
        destination[i] = index < available ? make_half4(source[index].x, source[index].y, source[index].z,
                                                        source[index].w)
                                           : zero;
    }
}

// Passed straight on and not stored here, so a name given before setAlgorithm is lost; the offset
// and the frame count override behave alike.
void WorldRT::setRandomNumberType(const char* name)
{
    if (m_algorithm)
        m_algorithm->setRandomNumberType(name);
}

void WorldRT::setRandomNumberOffset(unsigned offset)
{
    if (m_algorithm)
        m_algorithm->setRandomNumberOffset(offset);
}

void WorldRT::reset()
{
    if (m_algorithm)
        m_algorithm->reset();
}

void WorldRT::setFrameCountOverride(unsigned frameIndex)
{
    if (m_algorithm)
        m_algorithm->setFrameCountOverride(frameIndex);
}

int WorldRT::getActiveCounts() const
{
    return m_algorithm ? m_algorithm->getActiveCounts() : 0;
}

void WorldRT::copyShapes(const Scene* scene)
{
    // The list holds the scene's own shapes at this point; the world factory then replaces them by
    // their render meshes.
    if (scene)
        scene->getShapeInConsistentOrder(m_shapes);
    else
        m_shapes.clear();
}

float4 WorldRT::lookupColorTable(int index) const
{
    const uint64_t n = m_colorTable.getSize();
    if (n == 0)
    {
        // The index is not clamped: 51 gives 0.2, and values above 255 give more than 1.
        const float v = static_cast<float>(index) / 255.0f;
        return {v, v, v, 1.0f};
    }
    // With 256 entries, index 260 reads entry 4 and -1 reads entry 255. A negative index counts
    // back from the end only for power-of-two sizes: with 10 entries, -1 becomes 2^64 - 1 and
    // reads entry 5.
    const half4& entry = m_colorTable[static_cast<uint64_t>(static_cast<int64_t>(index)) % n];
    return {float(entry.x), float(entry.y), float(entry.z), float(entry.w)};
}
} // namespace Tarnel
