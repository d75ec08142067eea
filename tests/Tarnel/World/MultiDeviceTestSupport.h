#pragma once

// For the multi-device world's device tests: a fixture with a second context
// on the one OpenCL device (the two stand in for two GPUs), and float4 GPU
// frame buffers with their read-back.
#include "TarnelTestSupport.h"
#include "World/FirstHitCheckGuard.h"
#include "World/KernelTextsGuard.h"

#include <FrameBuffer/FrameBufferGpu.h>
#include <World/gpu/RtGpuPathTrace.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mgptest
{
using FrameBuffer4 = Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>;

struct Release
{
    void operator()(Tarnel::ReferencedObject* o) const { o->removeReference(); }
};

// A cleared float4 frame buffer of w x h on the device.
inline std::unique_ptr<FrameBuffer4> mgpFrameBuffer(kvn::Device* device, int w, int h)
{
    auto fb = std::make_unique<FrameBuffer4>(device, Tarnel::FrameBufferBase::PIXEL_FLOAT4);
    fb->setSize(w, h);
    fb->clear();
    device->waitForCompletion();
    return fb;
}

inline std::vector<Tarnel::float4> mgpRead(FrameBuffer4& fb)
{
    const Tarnel::int2 size = fb.getSize();
    std::vector<Tarnel::float4> v(size_t(size.x) * size_t(size.y));
    fb.read(0, size.x, 0, size.y, &v[0].x);
    return v;
}

class TwoDevices : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        ClFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_second = openSecondDevice();
        ASSERT_TRUE(m_second && m_second->isValid());
    }

    tarneltest::KernelTextsGuard m_texts{true};
    kvntest::DevicePtr m_second;
    tarneltest::FirstHitCheckGuard m_firstHit;
};
} // namespace mgptest
