// The post-effect run pattern and the normalisation effects, on the host and
// on PoCL, against values worked out by hand.
#include "FrameBufferTestSupport.h"
#include "TarnelTestSupport.h"

#include <Base/Error.h>
#include <PostEffect/NormalizationFilter.h>
#include <EngineBase/KernelSettings.h>

#include <kvn/KernelManager.h>

#include <array>
#include <cmath>
#include <functional>

using namespace tarneltest;
using Tarnel::AOVChannel;
using Tarnel::NormalizationFilterGpu;
using Tarnel::NormalizationFilterShadow;
using Tarnel::PostEffectBase;

namespace
{
using Pixel = std::array<float, 4>;

struct Image
{
    int w, h;
    std::vector<Pixel> pixels;
    Image(int w_, int h_, Pixel fill = {0, 0, 0, 0}) : w(w_), h(h_), pixels(static_cast<size_t>(w_) * h_, fill) {}
    Pixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; }
    void fill(int x0, int x1, int y0, int y1, Pixel p)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) at(x, y) = p;
    }
    std::vector<float> flat() const
    {
        std::vector<float> out;
        for (const Pixel& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

// Where the run happens: both frame buffers on the host, or on the device
// with a float4 or half4 source.
enum class Target
{
    Host,
    DeviceFloat4,
    DeviceHalf4Source,
};

struct Case
{
    const char* name;
    bool shadow;
    AOVChannel aov;
    Image src;
    Image want;
};

// The accumulation image of the block rules and its normalised form.
// Blocks of 4 x 4, cut to 2 x 4 at the right edge (x 8..9) of a 10 x 8 image.
Case blockCase()
{
    Image src(10, 8), want(10, 8);
    // Full block (weight 18 >= 16): each pixel divided by its own weight;
    // the weight-0 pixel keeps its values.
    src.fill(0, 4, 0, 4, {1, 1, 1, 1});
    want.fill(0, 4, 0, 4, {1, 1, 1, 1});
    src.at(0, 0) = {4, 8, 12, 4};
    want.at(0, 0) = {1, 2, 3, 1};
    src.at(1, 0) = {5, 5, 5, 0};
    want.at(1, 0) = {5, 5, 5, 1};
    // Sparse block (weight 8 < 16): every pixel is the block average.
    src.fill(4, 8, 0, 4, {1, 2, 3, 0.5f});
    want.fill(4, 8, 0, 4, {2, 4, 6, 1});
    // 2 x 4 edge block with weight exactly 8: full, divided per pixel.
    src.fill(8, 10, 0, 4, {1, 2, 1, 1});
    want.fill(8, 10, 0, 4, {1, 2, 1, 1});
    src.at(8, 0) = {2, 2, 2, 2};
    want.at(8, 0) = {1, 1, 1, 1};
    src.at(9, 0) = {3, 3, 3, 0};
    want.at(9, 0) = {3, 3, 3, 1};
    // Block with weight 0: pixels stay as read, alpha 1.
    src.fill(0, 4, 4, 8, {0.5f, 0.25f, 0.75f, 0});
    want.fill(0, 4, 4, 8, {0.5f, 0.25f, 0.75f, 1});
    src.fill(4, 8, 4, 8, {3, 3, 3, 3});
    want.fill(4, 8, 4, 8, {1, 1, 1, 1});
    // 2 x 4 edge block with weight 7 < 8: the block average 58 / 7.
    src.fill(8, 10, 4, 8, {7, 7, 7, 1});
    src.at(9, 7) = {9, 9, 9, 0};
    want.fill(8, 10, 4, 8, {58.f / 7, 58.f / 7, 58.f / 7, 1});
    return {"blocks", false, Tarnel::AOV_OPACITY, src, want};
}

std::vector<Case> cases()
{
    std::vector<Case> all = {blockCase()};
    {
        Image src(4, 4, {3, 0, 0, 1}), want(4, 4, {8, 8, 8, 1});
        src.at(1, 1) = {6, 1, 1, 2}; // normalised to 3 as well
        all.push_back({"depth", false, Tarnel::AOV_DEPTH, src, want});
    }
    {
        Image src(2, 1), want(2, 1);
        src.at(0, 0) = {1, 1, 1, 1};
        want.at(0, 0) = {0, 0, 0, 1};
        src.at(1, 0) = {4, 1, 1, 1};
        const float v = std::fabs(std::pow(4.f, 0.45454544f) - 1.f);
        want.at(1, 0) = {v, v, v, 1};
        all.push_back({"variance", false, Tarnel::AOV_VARIANCE, src, want});
    }
    {
        Image src(6, 1), want(6, 1);
        const std::pair<Pixel, Pixel> shadow[] = {
            {{0.25f, 1, 1, 1}, {0.75f, 0.75f, 0.75f, 1}}, {{2, 1, 1, 1}, {0, 0, 0, 1}},
            {{0.5f, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},     {{0.5f, 1, 0, 1}, {0, 0, 0, 0}},
            {{0.5f, 1, 1, 0}, {0, 0, 0, 0}},              {{-1, 1, 1, 1}, {1, 1, 1, 1}},
        };
        for (int i = 0; i < 6; ++i)
        {
            src.at(i, 0) = shadow[i].first;
            want.at(i, 0) = shadow[i].second;
        }
        all.push_back({"shadow", true, Tarnel::AOV_MAX, src, want});
    }
    return all;
}

void expectImage(const std::vector<float>& got, const Image& want)
{
    const std::vector<float> w = want.flat();
    ASSERT_EQ(got.size(), w.size());
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR(got[i], w[i], 1e-6 * std::max(1.f, std::fabs(w[i])))
            << "pixel (" << (i / 4) % want.w << ", " << (i / 4) / want.w << ") channel " << i % 4;
}

std::unique_ptr<PostEffectBase> makeEffect(bool shadow)
{
    if (shadow) return std::make_unique<NormalizationFilterShadow>();
    return std::make_unique<NormalizationFilterGpu>();
}

// Runs an effect from src into dst and waits for the device.
void run(PostEffectBase& effect, FrameBufferBase& src, FrameBufferBase& dst, const PostEffectBase::Option& option)
{
    effect.m_src = &src;
    effect.m_dst = &dst;
    effect.exec(option);
    if (option.m_device) option.m_device->waitForCompletion();
}

// Expects a Tarnel::Exception with the code and the text in the error record.
void expectEngineError(const std::function<void()>& call, int code, const char* text)
{
    try
    {
        call();
        ADD_FAILURE() << "no engine error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), code);
        EXPECT_NE(std::string(Tarnel::s_error.m_message).find(text), std::string::npos) << Tarnel::s_error.m_message;
    }
}
} // namespace

TEST(PostEffect, BaseParameterAndKinds)
{
    NormalizationFilterGpu normalize;
    NormalizationFilterShadow shadow;
    EXPECT_EQ(normalize.getType(), 11);
    EXPECT_EQ(shadow.getType(), 11);
    EXPECT_EQ(normalize.m_src, nullptr);
    EXPECT_EQ(normalize.m_dst, nullptr);
    float value = 2.f;
    normalize.set("exposure", &value);
    normalize.set("exposure", nullptr);
    EXPECT_EQ(NormalizationFilterGpu::channelDefines(Tarnel::AOV_DEPTH), std::string(" -D POSTEFFECT_AOV_DEPTH"));
    EXPECT_EQ(NormalizationFilterGpu::channelDefines(Tarnel::AOV_VARIANCE), std::string(" -D AOV_VARIANCE"));
    EXPECT_EQ(NormalizationFilterGpu::channelDefines(Tarnel::AOV_OPACITY), std::string(""));
    // The program lives below the kernel root ("../" until a root is set).
    EXPECT_EQ(PostEffectBase::programPath(), std::string(Tarnel::KernelSettings::s_clroot) + "Tarnel/ClKernels/PostKernels");
}

TEST(PostEffect, HostNormalisationTable)
{
    for (const Case& c : cases())
    {
        SCOPED_TRACE(c.name);
        FrameBufferPtr src = makeHostFrameBuffer(0, c.src.w, c.src.h);
        FrameBufferPtr dst = makeHostFrameBuffer(0, c.src.w, c.src.h);
        writeAll(*src, c.src.flat());
        PostEffectBase::Option option;
        option.m_aov = c.aov;
        auto effect = makeEffect(c.shadow);
        run(*effect, *src, *dst, option);
        expectImage(readAll(*dst), c.want);
    }
}

TEST(PostEffect, UnequalSizesAreRefusedOnTheHost)
{
    for (bool shadow : {false, true})
    {
        FrameBufferPtr src = makeHostFrameBuffer(0, 4, 4);
        FrameBufferPtr dst = makeHostFrameBuffer(0, 8, 4);
        writeAll(*dst, std::vector<float>(8 * 4 * 4, 0.5f));
        auto effect = makeEffect(shadow);
        expectEngineError([&] { run(*effect, *src, *dst, {}); }, 1, "source and destination sizes differ");
        for (float v : readAll(*dst)) EXPECT_EQ(v, 0.5f);
        effect->m_src = nullptr;
        expectEngineError([&] { effect->exec({}); }, 14, "post effect frame buffer is 0");
    }
}

class PostEffectDevice : public kvntest::ClFixture
{
protected:
    PostEffectBase::Option option(AOVChannel aov = Tarnel::AOV_MAX)
    {
        PostEffectBase::Option o;
        o.m_device = m_device.get();
        o.m_aov = aov;
        return o;
    }
};

TEST_F(PostEffectDevice, NormalisationTableMatchesTheHost)
{
    for (const Case& c : cases())
        for (Target target : {Target::DeviceFloat4, Target::DeviceHalf4Source})
        {
            SCOPED_TRACE(testing::Message() << c.name << " target " << static_cast<int>(target));
            const int srcFormat = target == Target::DeviceHalf4Source ? 1 : 0;
            FrameBufferPtr src = makeDeviceFrameBuffer(m_device.get(), srcFormat, c.src.w, c.src.h);
            FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, c.src.w, c.src.h);
            writeAll(*src, c.src.flat());
            auto effect = makeEffect(c.shadow);
            run(*effect, *src, *dst, option(c.aov));
            expectImage(readAll(*dst), c.want);
        }
}

TEST_F(PostEffectDevice, HalfDestinationKeepsPixelPositions)
{
    Case c = blockCase();
    FrameBufferPtr src = makeDeviceFrameBuffer(m_device.get(), 0, c.src.w, c.src.h);
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 1, c.src.w, c.src.h);
    writeAll(*src, c.src.flat());
    NormalizationFilterGpu effect;
    run(effect, *src, *dst, option(Tarnel::AOV_OPACITY));
    const std::vector<float> got = readAll(*dst);
    const std::vector<float> want = c.want.flat();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], float(Tarnel::half(want[i]))) << i;
}

TEST_F(PostEffectDevice, RunPattern)
{
    Case c = blockCase();
    auto* manager = cl().getKernelManager();

    // A host frame buffer on either side runs the host path: no kernel.
    const size_t kernelsBefore = manager->size();
    for (bool hostSource : {true, false})
    {
        FrameBufferPtr src = hostSource ? makeHostFrameBuffer(0, c.src.w, c.src.h)
                                        : makeDeviceFrameBuffer(m_device.get(), 0, c.src.w, c.src.h);
        FrameBufferPtr dst = hostSource ? makeDeviceFrameBuffer(m_device.get(), 2, c.src.w, c.src.h)
                                        : makeHostFrameBuffer(0, c.src.w, c.src.h);
        writeAll(*src, c.src.flat());
        NormalizationFilterGpu effect;
        run(effect, *src, *dst, option(Tarnel::AOV_OPACITY));
        if (!hostSource) expectImage(readAll(*dst), c.want);
    }
    EXPECT_EQ(manager->size(), kernelsBefore);

    // A u8x4 device frame buffer on either side has no kernel access.
    FrameBufferPtr f4 = makeDeviceFrameBuffer(m_device.get(), 0, 4, 4);
    FrameBufferPtr u8 = makeDeviceFrameBuffer(m_device.get(), 2, 4, 4);
    for (bool u8Source : {true, false})
    {
        NormalizationFilterShadow effect;
        expectEngineError([&] { run(effect, u8Source ? *u8 : *f4, u8Source ? *f4 : *u8, option()); }, 5,
                          "not implemented");
    }

    // A second run with the same formats builds nothing.
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, 4, 4);
    NormalizationFilterShadow effect;
    run(effect, *f4, *dst, option());
    const size_t afterFirst = manager->size();
    run(effect, *f4, *dst, option());
    EXPECT_EQ(manager->size(), afterFirst);

    // The device path needs a device, and equal sizes.
    expectEngineError([&] { run(effect, *f4, *dst, {}); }, 14, "device is 0");
    FrameBufferPtr wide = makeDeviceFrameBuffer(m_device.get(), 0, 8, 4);
    expectEngineError([&] { run(effect, *f4, *wide, option()); }, 1, "source and destination sizes differ");
}

TEST_F(PostEffectDevice, ImageBackedFrameBuffers)
{
    // A plain OpenCL image stands in for a shared OpenGL texture.
    Case c = blockCase();
    auto makeImageFrameBuffer = [&] {
        auto fb = std::make_unique<Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>>(m_device.get(), 0);
        fb->adoptImage(makeClImage(cl(), c.src.w, c.src.h), c.src.w, c.src.h);
        return fb;
    };
    auto src = makeImageFrameBuffer();
    auto dst = makeImageFrameBuffer();
    writeAll(*src, c.src.flat());
    NormalizationFilterGpu effect;
    run(effect, *src, *dst, option(Tarnel::AOV_OPACITY));
    expectImage(readAll(*dst), c.want);
}

TEST_F(PostEffectDevice, ClBufferOfFloat4DeviceFrameBuffersOnly)
{
    NormalizationFilterGpu effect;
    FrameBufferPtr f4 = makeDeviceFrameBuffer(m_device.get(), 0, 2, 2);
    FrameBufferPtr h4 = makeDeviceFrameBuffer(m_device.get(), 1, 2, 2);
    FrameBufferPtr host = makeHostFrameBuffer(0, 2, 2);
    FrameBufferPtr unsized = makeDeviceFrameBuffer(m_device.get(), 0);
    using Float4Gpu = Tarnel::FrameBufferGpuBase<Tarnel::float4, Tarnel::pixel_f4>;
    EXPECT_EQ(effect.getCLBuffer(f4.get(), nullptr), static_cast<Float4Gpu*>(f4.get())->getBuffer());
    for (const FrameBufferBase* fb : {static_cast<FrameBufferBase*>(nullptr), h4.get(), host.get(), unsized.get()})
        EXPECT_EQ(effect.getCLBuffer(fb, nullptr), nullptr);
}
