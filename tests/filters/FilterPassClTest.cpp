// Filter passes on the OpenCL device: compile options, building through the
// device's kernel cache, rebuilding only after a real change, failed builds,
// and a gain filter run by a queue (alone and joined) against the host.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"
#include "GainFilterSupport.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/FilterPass.h>
#include <engine/Image.h>
#include <engine/Queue.h>

#include <kvn/Device.h>

#include <Ferrow.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs gain passes on an OpenCL device and checks them through three observable things: the option
// or program text, the kernel pointer together with NeedsRebuild, and pixels read back and
// compared with host arithmetic. SetUp hands the device over to a context and keeps a plain
// pointer to it, which images, queue and waits share. A pass is built when it is enqueued, so a
// test enqueues first and looks at the kernel afterwards. Read only maps and copies, so each test
// waits for the device or the queue before calling it.
class FilterPassCl : public FerrowClFixture {
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be tested here before the device is used.
        if (IsSkipped() || HasFailure())
            return;
        // The plain pointer must be taken first: release() on the next line leaves the base
        // fixture's smart pointer empty.
        m_dev = FerrowClFixture::m_device.get();
        m_context = std::make_unique<fwx::Context>(FerrowClFixture::m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
    }

    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, const std::vector<float>* data)
    {
        const fwx_image_desc desc = Desc(width, height, 4, 3);
        auto image = std::make_unique<fwx::Image>(m_dev, &desc);
        image->CreateBuffer(data ? data->data() : nullptr);
        return image;
    }
    std::vector<float> Read(fwx::Image& image)
    {
        void* address = nullptr;
        image.MapBuffer(1, &address);
        std::vector<float> pixels(image.GetSizeByte() / sizeof(float));
        std::memcpy(pixels.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return pixels;
    }
    std::shared_ptr<fwx::FilterParameter> Param(fwx::ParameterValue value)
    {
        return std::make_shared<fwx::FilterParameter>("p", std::move(value), "");
    }
    // Without half support the type is ignored, so "float" and "half" expect the same trailing
    // option.
    std::string HalfOrNot(const char* type)
    {
        return m_dev->checkFeatureAvailability(kvn::Device::FEATURE_FP16)
                   ? std::string(" -D COMPUTE_TYPE=") + type + " "
                   : std::string(" -D FP16_DISABLED=1 ");
    }

    // Declared before the context, so the gain type is registered before any filter is made and
    // unregistered only after the context is gone.
    gainfilter::GainRegistration m_registration;
    kvn::Device* m_dev = nullptr;
    std::unique_ptr<fwx::Context> m_context;
};

TEST_F(FilterPassCl, CompileOptionsFollowPrecisionDimensionAndDefines)
{
    fwx::FilterPass pass("Gain", "Gain", {{gainfilter::HeaderText(), 1}, {gainfilter::GainText(), 1}},
                         m_context.get(), nullptr, fwx::FilterPass::GROUP_DIM_1D);
    pass.AddDefine("A");
    EXPECT_EQ(pass.BuildOpts(), "-D OPEN_CL -cl-fast-relaxed-math -cl-mad-enable -cl-std=CL1.2 -I . -D GROUP_DIM_1D"
                                " -D A" + HalfOrNot("float"));
    // Switching the compute type changes more than COMPUTE_TYPE: the two relaxed-math options must
    // also vanish from the text.
    pass.SetComputeType(1);
    EXPECT_EQ(pass.BuildOpts(), "-D OPEN_CL -cl-std=CL1.2 -I . -D GROUP_DIM_1D -D A" + HalfOrNot("half"));
    pass.AddDefine("B");
    EXPECT_EQ(pass.GetDefines(), " -D A -D B");
}

TEST_F(FilterPassCl, BuildsOnceAndAgainOnlyAfterARealChange)
{
    const std::vector<float> pixels(64 * 32 * 4, 1.0f);
    auto input = MakeImage(64, 32, &pixels);
    auto output = MakeImage(64, 32, nullptr);
    fwx::Filter filter(m_context.get(), gainfilter::kGainType);
    filter.SetParameterImage("srcBuffer", input.get());
    filter.SetParameterImage("dstBuffer", output.get());
    fwx::FilterPass& pass = *filter.GetPasses().front();
    Math::Rect rect = Math::Rect::Empty;
    filter.Enqueue(rect, nullptr);
    // The pointer serves as the kernel's identity: an equal pointer later means no new kernel, a
    // different one means the new options took effect.
    const kvn::Kernel* first = pass.GetKernel();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(pass.NeedsRebuild());

    // A gain is an argument, not a define: nothing to rebuild.
    filter.SetParameter("gain", 4.0f);
    EXPECT_FALSE(pass.NeedsRebuild());
    // A new define builds once, with other options.
    pass.AddDefine("EXTRA=1");
    filter.Enqueue(rect, nullptr);
    EXPECT_NE(pass.GetKernel(), first);
    EXPECT_FALSE(pass.NeedsRebuild());
    m_dev->waitForCompletion();
    // Element 5 is the second channel of the second pixel (5 = 1 * 4 + 1). Its input is 1.0, so
    // 4.0 shows that the new gain reached the kernel although it asked for no rebuild.
    EXPECT_EQ(Read(*output)[5], 4.0f);

    // A disabled pass neither builds nor runs.
    pass.enabled = 0;
    pass.AddDefine("EXTRA2=1");
    filter.Enqueue(rect, nullptr);
    // The new define left the pass due for a rebuild, and the flag would have been cleared had
    // Enqueue built it.
    EXPECT_TRUE(pass.NeedsRebuild());
}

TEST_F(FilterPassCl, PassFromAMissingProgramFileIsNotMade)
{
    EXPECT_EQ(RaisedMessage(FWX_ERROR_IO_ERROR,
                            [&] {
                                fwx::FilterPass("/nonexistent/Prog", "K", m_context.get(), nullptr,
                                                fwx::FilterPass::GROUP_DIM_1D);
                            }),
              "File not found: /nonexistent/Prog.cl");
}

TEST_F(FilterPassCl, FailedBuildRaisesAndIsTriedAgain)
{
    static const char* broken[] = {"__kernel void Broken(__global float* srcBuffer) { no such thing }"};
    fwx::FilterPass pass("Broken", "Broken", {{gainfilter::HeaderText(), 1}, {broken, 1}}, m_context.get(),
                         Param(fwx::uint2{4, 4}), fwx::FilterPass::GROUP_DIM_2D);
    Math::Rect rect = Math::Rect::Empty;
    // The second round shows that a failure is not remembered as a finished build: the pass still
    // has no kernel, stays due for a rebuild and raises the same error again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(RaisedMessage(FWX_ERROR_INTERNAL_ERROR, [&] { pass.Enqueue(rect, false, nullptr); }),
                  "Kernel compilation failed");
        EXPECT_EQ(pass.GetKernel(), nullptr);
        EXPECT_TRUE(pass.NeedsRebuild());
    }
}

TEST_F(FilterPassCl, GainFilterEqualsTheHostAndRunsAgainWithoutNewWork)
{
    constexpr uint32_t kWidth = 1920, kHeight = 1080;
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    // 7919 and 1000 share no factor, so 1000 elements in a row all differ (0, 0.919, 0.838, ...)
    // and a shifted or swapped element shows up.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float((i * 7919) % 1000) / 1000.0f;
    auto input = MakeImage(kWidth, kHeight, &pixels);
    auto output = MakeImage(kWidth, kHeight, nullptr);
    fwx::Filter filter(m_context.get(), gainfilter::kGainType);
    filter.SetParameterImage("srcBuffer", input.get());
    filter.SetParameterImage("dstBuffer", output.get());
    filter.SetParameter("gain", 1.5f);
    ASSERT_TRUE(filter.CheckInOutImages(input.get(), output.get()));

    // Declared after the filter, so the queue is destroyed before the filter it was given by
    // pointer.
    fwx::Queue queue(m_dev);
    queue.AttachFilter(&filter, Math::Rect::Empty);
    float timing = 0;
    queue.EnqueueFilters(&timing);
    queue.Syncronize();
    std::vector<float> result = Read(*output);
    // Exact equality is asked for because each element is a single product; the joined test below,
    // with two factors, allows rounding differences.
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(result[i], pixels[i] * 1.5f) << i;
    EXPECT_GE(timing, 0.0f);

    const kvn::Kernel* kernel = filter.GetPasses().front()->GetKernel();
    // Measured after the first run, so whatever that run allocated is already counted and the
    // second run must add nothing.
    const int64_t used = m_dev->getUsedMemory();
    queue.EnqueueFilters(nullptr);
    queue.Flush();
    queue.Syncronize();
    EXPECT_EQ(filter.GetPasses().front()->GetKernel(), kernel);
    EXPECT_EQ(m_dev->getUsedMemory(), used);

    // The passes run over the processing rectangle, which a callback sets
    // from the target rectangle; it limits the launch to its size.
    filter.AddPreExecCallback(new fwx::CustomCallback([&] { filter.processingRect = filter.targetRect; }));
    // The target starts as zeros so that pixels outside the rectangle have a known value to be
    // checked against.
    std::vector<float> zeros(pixels.size(), 0.0f);
    auto cleared = MakeImage(kWidth, kHeight, &zeros);
    filter.SetParameterImage("dstBuffer", cleared.get());
    // The corners are inclusive: columns 0 to 15 and rows 0 to 7, that is 16 x 8 pixels.
    Math::Rect rect{0, 0, 15, 7};
    filter.Enqueue(rect, nullptr);
    queue.Syncronize();
    result = Read(*cleared);
    // The last pixel inside, element (7 * 1920 + 15) * 4 = 53820, has the source value 0.58, so an
    // unwritten zero would fail. The next two checks take the pixel just below and the one just to
    // the right; their sources are 0.5 and 0.256, so a zero there means the launch did not reach
    // them.
    EXPECT_EQ(result[(7 * size_t(kWidth) + 15) * 4], pixels[(7 * size_t(kWidth) + 15) * 4] * 1.5f);
    EXPECT_EQ(result[(8 * size_t(kWidth) + 15) * 4], 0.0f);
    EXPECT_EQ(result[(7 * size_t(kWidth) + 16) * 4], 0.0f);
}

TEST_F(FilterPassCl, JoinedGainsRunAsOneKernel)
{
    constexpr uint32_t kWidth = 64, kHeight = 48;
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 97) / 97.0f;
    auto input = MakeImage(kWidth, kHeight, &pixels);
    auto output = MakeImage(kWidth, kHeight, nullptr);
    fwx::Filter inner(m_context.get(), gainfilter::kGainType);
    fwx::Filter outer(m_context.get(), gainfilter::kGainType);
    inner.SetParameterImage("srcBuffer", input.get());
    inner.SetParameterImage("dstBuffer", output.get());
    inner.SetParameter("gain", 2.0f);
    // The inner filter takes the place of an input image and is never enqueued itself. It is
    // declared before the outer one and so outlives it.
    outer.SetParameterJoinedFilter("srcBuffer", &inner);
    outer.SetParameterImage("dstBuffer", output.get());
    outer.SetParameter("gain", 1.5f);

    // Assembling the program text twice must give the same string; text that changed from call to
    // call would defeat the kernel reuse checked below.
    const std::string first = outer.GetPasses().front()->GetKernelCode(0).GetAsKernel(0, "");
    EXPECT_EQ(outer.GetPasses().front()->GetKernelCode(0).GetAsKernel(0, ""), first);

    Math::Rect rect = Math::Rect::Empty;
    outer.Enqueue(rect, nullptr);
    const kvn::Kernel* kernel = outer.GetPasses().front()->GetKernel();
    outer.Enqueue(rect, nullptr);
    EXPECT_EQ(outer.GetPasses().front()->GetKernel(), kernel);
    m_dev->waitForCompletion();
    const std::vector<float> result = Read(*output);
    // The combined gain is 3, but two factors may be multiplied in another order on the device, so
    // a few units in the last place are allowed.
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_FLOAT_EQ(result[i], pixels[i] * 2.0f * 1.5f) << i;
}
} // namespace
