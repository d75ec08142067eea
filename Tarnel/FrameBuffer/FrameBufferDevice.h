#pragma once

// Device-side helpers of the device frame buffers: a scoped host mapping of
// a buffer, and the operations of image-backed frame buffers (an OpenCL image,
// usually shared with an OpenGL texture), which exchange float4 pixels with
// the image through three small kernels.
//
// An operation the device could not carry out (a kernel that did not build,
// a refused launch, a mapping or temporary buffer the device did not give)
// returns false and leaves its code and text in the calling thread's engine
// error record: code 2 for device memory, 1 for the rest.
#include <cstdint>

namespace kvn
{
class BufferBase;
class Device;
} // namespace kvn

namespace Tarnel
{
// Maps the first `bytes` of a device buffer for reading and writing, waits
// for the device, and on destruction unmaps and waits again. get() is null
// when the mapping failed.
class ScopedDeviceMap
{
public:
    ScopedDeviceMap(kvn::Device* device, kvn::BufferBase* buffer, int64_t bytes);
    ~ScopedDeviceMap();
    ScopedDeviceMap(const ScopedDeviceMap&) = delete;
    ScopedDeviceMap& operator=(const ScopedDeviceMap&) = delete;
    void* get() const { return m_ptr; }

private:
    kvn::Device* m_device;
    kvn::BufferBase* m_buffer;
    void* m_ptr = nullptr;
};

// Stores a failed device operation of a frame buffer (code and text) in the
// calling thread's error record; returns false for the caller to pass on.
bool frameBufferFailure(int code, const char* message);

namespace FrameBufferImage
{
// Kernel names of the image program.
constexpr const char* kReadKernel = "readImg";
constexpr const char* kWriteKernel = "writeImg";
constexpr const char* kClearKernel = "memclearImg";

// The rectangle of the width x height image held by `image` (its memory
// object) into dst as packed float4 rows; a missing temporary buffer logs
// "Buffer allocation failure" and moves nothing. False when the device
// failed (see above); an empty rectangle or a device that is not OpenCL
// moves nothing and is no failure.
bool read(kvn::Device* device, kvn::BufferBase* image, int width, int height, int x0, int x1, int y0, int y1,
          float* dst);
// The rectangle from src into the image; pixels outside it keep their
// values (the image is read back, the rectangle replaced, then written).
bool write(kvn::Device* device, kvn::BufferBase* image, int width, int height, int x0, int x1, int y0, int y1,
           const float* src);
// Sets every pixel to (0, 0, 0, 0) between acquire and release.
bool clear(kvn::Device* device, kvn::BufferBase* image, int width, int height);
// Hands a shared image to OpenCL and back to OpenGL, waiting for the device
// each time. Without OpenGL sharing (a context made without GL properties,
// or no OpenCL device) there is nothing to hand over and both do nothing.
void acquire(kvn::Device* device, kvn::BufferBase* image);
void release(kvn::Device* device, kvn::BufferBase* image);
} // namespace FrameBufferImage
} // namespace Tarnel
