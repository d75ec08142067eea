#pragma once

// Frame buffers of every family and format for the frame-buffer and post-
// effect tests, and whole-image read and write helpers.
#include <FrameBuffer/FrameBufferGpu.h>
#include <FrameBuffer/FrameBufferHost.h>

#include <kvn/Clew.h>
#include <kvn/DeviceCL.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarneltest
{
using Tarnel::FrameBufferBase;
using FrameBufferPtr = std::unique_ptr<FrameBufferBase>;

inline FrameBufferPtr makeHostFrameBuffer(int format, int w = 0, int h = 0)
{
    FrameBufferPtr fb;
    switch (format)
    {
    case FrameBufferBase::PIXEL_FLOAT4: fb.reset(new Tarnel::FrameBufferHostBase<Tarnel::float4, Tarnel::pixel_f4>(format)); break;
    case FrameBufferBase::PIXEL_HALF4: fb.reset(new Tarnel::FrameBufferHostBase<Tarnel::half4, Tarnel::pixel_half4>(format)); break;
    default: fb.reset(new Tarnel::FrameBufferHostBase<Tarnel::u8x4, Tarnel::pixel_u8x4>(format)); break;
    }
    if (w || h) fb->setSize(w, h);
    return fb;
}

inline FrameBufferPtr makeDeviceFrameBuffer(kvn::Device* device, int format, int w = 0, int h = 0)
{
    FrameBufferPtr fb;
    switch (format)
    {
    case FrameBufferBase::PIXEL_FLOAT4: fb.reset(new Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>(device, format)); break;
    case FrameBufferBase::PIXEL_HALF4: fb.reset(new Tarnel::FrameBufferGpuBase<Tarnel::half4, Tarnel::pixel_half4>(device, format)); break;
    default: fb.reset(new Tarnel::FrameBufferGpuBase<Tarnel::u8x4, Tarnel::pixel_u8x4>(device, format)); break;
    }
    if (w || h) fb->setSize(w, h);
    return fb;
}

// The whole frame buffer as packed float4 pixels (four floats each).
inline std::vector<float> readAll(FrameBufferBase& fb)
{
    std::vector<float> pixels(static_cast<size_t>(fb.getWidth()) * fb.getHeight() * 4, -7.f);
    fb.read(0, fb.getWidth(), 0, fb.getHeight(), pixels.data());
    return pixels;
}

inline void writeAll(FrameBufferBase& fb, const std::vector<float>& pixels)
{
    fb.write(0, fb.getWidth(), 0, fb.getHeight(), pixels.data());
}

// A w x h image whose pixel i holds (i, i + 0.25, i + 0.5, 1) / 64.
inline std::vector<float> rampImage(int w, int h)
{
    std::vector<float> pixels;
    for (int i = 0; i < w * h; ++i)
        for (float v : {i / 64.f, (i + 0.25f) / 64.f, (i + 0.5f) / 64.f, 1.f}) pixels.push_back(v);
    return pixels;
}
// A w x h float RGBA OpenCL image on the device, standing in for a shared
// OpenGL texture; the caller owns the reference.
inline void* makeClImage(const kvn::DeviceCL& device, int w, int h)
{
    const cl_image_format format = {CL_RGBA, CL_FLOAT};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = static_cast<size_t>(w);
    desc.image_height = static_cast<size_t>(h);
    cl_int status = CL_SUCCESS;
    cl_mem image = __clewCreateImage(device.m_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    return image;
}
} // namespace tarneltest
