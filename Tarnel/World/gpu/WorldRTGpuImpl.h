#pragma once

// The GPU world's copies between its region buffers and frame buffers, all
// run by the kernels of the program InteropKernels: sub-rectangle copies that
// add into float4 or half4 storage, the load of a frame-buffer rectangle into
// a half4 buffer, and the float4-to-half4 conversion of the render buffer.
#include <Math/VectorTypes.h>

#include "kvn/Buffer.h"

#include <cstdint>

namespace Tarnel
{
class FrameBufferBase;

namespace WorldRTGpuImpl
{
// Statuses of the copies.
constexpr int kOk = 0;
constexpr int kKernelMissing = 1;
constexpr int kNotImplemented = 5;

// Copy kernel names.
constexpr const char* kCopyToF4 = "CopySubRectToF4Kernel";
constexpr const char* kCopyToH4 = "CopySubRectToH4Kernel";
constexpr const char* kSetToH4 = "SetSubRectToH4Kernel";
constexpr const char* kCopyH4ToF4 = "CopySubRectH4ToF4Kernel";
constexpr const char* kAddFromImage = "AddSubRectFromImageKernel";
constexpr const char* kCopyToImage = "CopySubRectToImageKernel";
constexpr const char* kF4ToH4 = "F4_H4Kernel";

// The InteropKernels kernel of that name, built with the current compile
// options; null when it cannot be built (logged by the device layer).
const kvn::Kernel* getKernel(const kvn::Device* device, const char* name);

// Launches the named sub-rectangle kernel over srcSize.x * srcSize.y
// work-items in groups of 64 with (src, dst, srcOffset, srcSize, srcRes,
// dstOffset, dstRes). `src` and `dst` are device buffers, or the buffer
// object holding an image-backed frame buffer's image; nothing happens for an
// empty rectangle.
int copySubRect(const kvn::Device* device, kvn::BufferBase* src, kvn::BufferBase* dst, int2 srcOffset, int2 srcSize, int2 srcRes,
                int2 dstOffset, int2 dstRes, const char* kernelName);

// read of the world: copySubRect between two device buffers.
template <typename Src, typename Dst>
int read(const kvn::Device* device, kvn::Buffer<Src>* src, int2 srcOffset, int2 srcSize, int2 srcRes,
         kvn::Buffer<Dst>* dst, int2 dstOffset, int2 dstRes, const char* kernelName)
{
    return copySubRect(device, src, dst, srcOffset, srcSize, srcRes, dstOffset, dstRes,
                       kernelName);
}

// Loads [x0, x1) x [y0, y1) of a frame buffer into the w x h half4 buffer
// dst (overwriting). A float4 frame buffer on dst's device is converted by
// a kernel; on another device through the host. Half4 frame buffers and
// image-backed ones load nothing; other formats are "not implemented".
int setResultHalf(FrameBufferBase* frameBuffer, const int2& xRange, const int2& yRange, kvn::Buffer<half4>* dst);

// Converts the first n float4 elements of src into n half4 elements of dst
// (which holds at least n * 8 bytes).
int convertF4ToH4(const kvn::Device* device, kvn::BufferBase* src, kvn::BufferBase* dst, int n);
} // namespace WorldRTGpuImpl
} // namespace Tarnel
