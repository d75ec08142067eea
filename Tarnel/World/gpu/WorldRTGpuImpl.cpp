/*
 * Runs small copy and conversion kernels on a compute device and delivers a rectangle of a frame
 * buffer as half-precision pixels. The kernel helpers share one path: look up the kernel by name,
 * bind source and destination, push the constants, then launch one work-item per element. Delivery
 * picks its route by pixel format and device, using a kernel on the same device and host memory
 * between two devices.
 */
#include "World/gpu/WorldRTGpuImpl.h"

#include <Base/Array.h>
#include <Base/LogWriter.h>

#include "ClKernels/KernelSources.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "EngineBase/KernelSettings.h"
#include "kvn/Launcher.h"

#include <cstdio>

namespace Tarnel::WorldRTGpuImpl
{
namespace
{
constexpr int kGroupSize = 64;

// Launches a one-dimensional range of n work-items in groups of 64.
int launch(kvn::Launcher& launcher, int n)
{
    float ms = 0.f;
    // Any launch failure comes back as kKernelMissing, so callers cannot tell it from a failed
    // kernel lookup.
    return launcher.launch2D(n, 1, kGroupSize, 1, nullptr, ms) == CL_SUCCESS ? kOk : kKernelMissing;
}
} // namespace

const kvn::Kernel* getKernel(const kvn::Device* device, const char* name)
{
    return ClKernels::getProgramKernel(device, ClKernels::KernelProgram::InteropKernels, name,
                                       KernelSettings::s_clCompileOption);
}

int copySubRect(const kvn::Device* device, kvn::BufferBase* src, kvn::BufferBase* dst, int2 srcOffset, int2 srcSize,
                int2 srcRes, int2 dstOffset, int2 dstRes, const char* kernelName)
{
    if (srcSize.x <= 0 || srcSize.y <= 0) return kOk;
    // Multiplied in 64 bits because the launch takes an int: 65536 x 32768 gives 2147483648, one
    // above INT32_MAX, and is refused.
    const int64_t n = static_cast<int64_t>(srcSize.x) * srcSize.y;
    if (n > INT32_MAX) return kNotImplemented;
    const kvn::Kernel* kernel = getKernel(device, kernelName);
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{src, 0}, {dst, 0}};
    launcher.setBuffers(buffers, 2);
    // Constants are bound by position after the two buffers, so this order must match the kernel's
    // parameters.
    for (const int2& value : {srcOffset, srcSize, srcRes, dstOffset, dstRes}) launcher.setConst(value);
    return launch(launcher, static_cast<int>(n));
}

int convertF4ToH4(const kvn::Device* device, kvn::BufferBase* src, kvn::BufferBase* dst, int n)
{
    const kvn::Kernel* kernel = getKernel(device, kF4ToH4);
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{src, 0}, {dst, 0}};
    launcher.setBuffers(buffers, 2);
    launcher.setConst(n);
    return launch(launcher, n);
}

int setResultHalf(FrameBufferBase* frameBuffer, const int2& xRange, const int2& yRange, kvn::Buffer<half4>* dst)
{
    // Ranges are half-open: xRange {10, 74} gives w = 64.
    const int w = xRange.y - xRange.x;
    const int h = yRange.y - yRange.x;
    const int format = frameBuffer->getPixelFormat();
    // Half-float frame buffers return success with dst untouched.
    if (format == FrameBufferBase::PIXEL_HALF4) return kOk;
    auto* f4 = dynamic_cast<FrameBufferGpuBase<float4, pixel_f4>*>(frameBuffer);
    if (format != FrameBufferBase::PIXEL_FLOAT4 || !f4) return kNotImplemented;
    if (f4->isInteropBuffer() || w <= 0 || h <= 0) return kOk;

    if (f4->getDevice() == dst->m_device)
        return read(dst->m_device, f4->getBuffer(), {xRange.x, yRange.x}, {w, h}, f4->getSize(), dst, {0, 0}, {w, h},
                    kSetToH4);

    // Another device: through the host, converting to half there.
    const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    Array<float4, 0> pixels;
    Array<half4, 0> halves;
    if (!pixels.setSize(n, false) || !halves.setSize(n, false)) return kOk;
    // The float4 array is filled as a flat run of floats; n is at least 1 here, so element 0
    // exists.
    frameBuffer->read(xRange.x, xRange.y, yRange.x, yRange.y, &pixels[0].x);
    for (uint64_t i = 0; i < n; ++i)
        halves[i] = make_half4(pixels[i].x, pixels[i].y, pixels[i].z, pixels[i].w);
    dst->m_device->copyH2D(dst, &halves[0], static_cast<int64_t>(n * sizeof(half4)), 0, nullptr);
    // halves is freed on return, so the upload must finish first.
    dst->m_device->waitForCompletion();
    return kOk;
}
} // namespace Tarnel::WorldRTGpuImpl
