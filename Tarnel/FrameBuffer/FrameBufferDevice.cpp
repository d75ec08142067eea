/*
 * Maps device buffers into host memory and moves rectangles of pixels in and out of OpenCL images.
 * Host code does not touch an image directly: read copies the whole image into a temporary float4
 * buffer with a kernel and maps that buffer, while write does the same, replaces the rectangle and
 * sends everything back with a second kernel. Failures found here go through frameBufferFailure,
 * which fills the error record and yields false. read and write leave the OpenGL hand-over to
 * their caller, whereas clear acquires and releases the image itself.
 */
#include "FrameBuffer/FrameBufferDevice.h"

#include "ClKernels/KernelSources.h"

#include <Base/Error.h>

#include "FrameBuffer/FrameBufferBase.h"
#include "FrameBuffer/PixelConversion.h"
#include <Math/VectorTypes.h>

#include "kvn/Buffer.h"
#include "kvn/DeviceCL.h"
#include "kvn/Launcher.h"

#include <cstdio>
#include <cstring>

namespace Tarnel
{
bool frameBufferFailure(int code, const char* message)
{
    s_error.m_code = code;
    // The text goes through "%s" so that a percent sign in it is not taken as a format; a text
    // longer than the record is cut and stays terminated.
    std::snprintf(s_error.m_message, sizeof s_error.m_message, "%s", message);
    return false;
}

ScopedDeviceMap::ScopedDeviceMap(kvn::Device* device, kvn::BufferBase* buffer, int64_t bytes)
    : m_device(device), m_buffer(buffer)
{
    // Leaves m_ptr null, which the destructor relies on to return early, since the device itself
    // may be null here.
    if (!device || !buffer || !buffer->isAllocated()) return;
    m_ptr = device->getHostPtr(buffer, bytes, 0);
    device->waitForCompletion();
}

ScopedDeviceMap::~ScopedDeviceMap()
{
    if (!m_ptr) return;
    m_device->returnHostPtr(m_buffer, m_ptr);
    m_device->waitForCompletion();
}

namespace FrameBufferImage
{
namespace
{
// A null device counts as not OpenCL, so read, write and clear become successful no-ops for it.
bool isOpenCL(const kvn::Device* device) { return device && device->m_type == kvn::DEVICE_TYPE_CL; }

const kvn::Kernel* imageKernel(kvn::Device* device, const char* name)
{
    const char* const sources[] = {ClKernels::frameBufferImageSource()};
    return device->getKernel("", name, nullptr, sources, 1, nullptr, 0, true);
}

// Runs one image kernel over width x height in 8 x 8 groups and waits. The
// buffers are bound first, then width and height as 32-bit unsigned values.
// False when the kernel could not be had or the launch was refused.
bool launch(kvn::Device* device, const char* name, const kvn::BufferInfo* buffers, int nBuffers, int width,
            int height)
{
    char text[128];
    const kvn::Kernel* kernel = imageKernel(device, name);
    if (!kernel)
    {
        std::snprintf(text, sizeof text, "frame buffer kernel %s could not be built", name);
        return frameBufferFailure(1, text);
    }
    kvn::Launcher launcher(device, kernel);
    launcher.setBuffers(buffers, nBuffers);
    launcher.setConst(static_cast<uint32_t>(width));
    launcher.setConst(static_cast<uint32_t>(height));
    float ms = 0.f;
    const int32_t status = launcher.launch2D(width, height, 8, 8, nullptr, ms);
    // Waits before the status is looked at, so on both paths the kernel is done with the caller's
    // temporary buffers before they are destroyed.
    device->waitForCompletion();
    if (status != 0)
    {
        std::snprintf(text, sizeof text, "frame buffer kernel %s could not be launched (%d)", name,
                      static_cast<int>(status));
        return frameBufferFailure(1, text);
    }
    return true;
}

// A float4 buffer of the image's size holding the image's pixels.
bool copyImageToBuffer(kvn::Device* device, kvn::BufferBase* image, int width, int height,
                       kvn::Buffer<float4>& pixels)
{
    // Widened before the product: 65536 x 65536 pixels are 4294967296 elements, which a 32-bit int
    // cannot hold.
    pixels.allocate(device, static_cast<int64_t>(width) * height);
    if (!pixels.isAllocated()) return frameBufferFailure(2, "frame buffer staging buffer could not be allocated");
    const kvn::BufferInfo buffers[] = {{image, 0}, {&pixels, 0}};
    return launch(device, kReadKernel, buffers, 2, width, height);
}

// Acquires on construction and releases on destruction, also when an
// exception passes.
class ScopedAcquire
{
public:
    ScopedAcquire(kvn::Device* device, kvn::BufferBase* image) : m_device(device), m_image(image)
    {
        acquire(device, image);
    }
    ~ScopedAcquire() { release(m_device, m_image); }
    ScopedAcquire(const ScopedAcquire&) = delete;
    ScopedAcquire& operator=(const ScopedAcquire&) = delete;

private:
    kvn::Device* m_device;
    kvn::BufferBase* m_image;
};

// Null arguments simply mean that nothing is shared. A true result guarantees an OpenCL device and
// a non-null handle, and handOver needs both for its casts.
bool sharesGL(kvn::Device* device, kvn::BufferBase* image)
{
    return isOpenCL(device) && device->m_sharedContext && image && image->getHandle();
}
} // namespace

bool read(kvn::Device* device, kvn::BufferBase* image, int width, int height, int x0, int x1, int y0, int y1,
          float* dst)
{
    if (!isOpenCL(device) || x0 >= x1 || y0 >= y1) return true;
    // Declared before the map, so that on return the mapping is undone first, while the buffer
    // still exists.
    kvn::Buffer<float4> pixels;
    if (!copyImageToBuffer(device, image, width, height, pixels)) return false;
    ScopedDeviceMap map(device, &pixels, pixels.getByteSize());
    if (!map.get()) return frameBufferFailure(1, "frame buffer staging buffer could not be mapped");
    // The staging buffer holds the full image, so its row stride is the image width, not the width
    // of the rectangle.
    readRect<float4, pixel_f4>(static_cast<const float4*>(map.get()), width, x0, x1, y0, y1, dst);
    return true;
}

bool write(kvn::Device* device, kvn::BufferBase* image, int width, int height, int x0, int x1, int y0, int y1,
           const float* src)
{
    if (!isOpenCL(device) || x0 >= x1 || y0 >= y1) return true;
    kvn::Buffer<float4> pixels;
    if (!copyImageToBuffer(device, image, width, height, pixels)) return false;
    {
        // The inner block ends the mapping before the write kernel is launched; OpenCL leaves the
        // result undefined when a kernel reads a buffer that is still mapped for writing.
        ScopedDeviceMap map(device, &pixels, pixels.getByteSize());
        if (!map.get()) return frameBufferFailure(1, "frame buffer staging buffer could not be mapped");
        writeRect<float4, pixel_f4>(static_cast<float4*>(map.get()), width, x0, x1, y0, y1, src);
    }
    const kvn::BufferInfo buffers[] = {{&pixels, 0}, {image, 0}};
    return launch(device, kWriteKernel, buffers, 2, width, height);
}

bool clear(kvn::Device* device, kvn::BufferBase* image, int width, int height)
{
    if (!isOpenCL(device) || width <= 0 || height <= 0) return true;
    // launch waits for the kernel, so the release in the destructor follows the finished clear,
    // and it also runs when launch fails.
    ScopedAcquire acquired(device, image);
    const kvn::BufferInfo buffers[] = {{image, 0}};
    return launch(device, kClearKernel, buffers, 1, width, height);
}

namespace
{
// Enqueues the hand-over of a shared image (to OpenCL or back to OpenGL) on
// the device's queue and waits for it.
void handOver(kvn::Device* device, kvn::BufferBase* image, decltype(__clewEnqueueAcquireGLObjects) enqueue)
{
    if (!sharesGL(device, image) || !enqueue) return;
    cl_mem mem = static_cast<cl_mem>(image->getHandle());
    enqueue(static_cast<kvn::DeviceCL*>(device)->m_commandQueue, 1, &mem, 0, nullptr, nullptr);
    device->waitForCompletion();
}
} // namespace

void acquire(kvn::Device* device, kvn::BufferBase* image) { handOver(device, image, __clewEnqueueAcquireGLObjects); }
void release(kvn::Device* device, kvn::BufferBase* image) { handOver(device, image, __clewEnqueueReleaseGLObjects); }
} // namespace FrameBufferImage
} // namespace Tarnel
