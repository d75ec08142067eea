// The tone mappers (CPU and GPU) and simple tone mapping, against values
// worked out by hand, and the device paths against the host on PoCL.
#include "FrameBufferTestSupport.h"
#include "TarnelTestSupport.h"

#include <Base/Error.h>
#include <PostEffect/SimpleToneMapping.h>
#include <PostEffect/ToneMappingCpu.h>
#include <PostEffect/ToneMappingGpu.h>

#include <kvn/Buffer.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarneltest;
using Tarnel::PostEffectBase;
using Tarnel::SimpleToneMapping;
using Tarnel::ToneMappingBase;
using Tarnel::ToneMappingCpu;
using Tarnel::ToneMappingGpu;

namespace
{
using Pixels = std::vector<float>;

// Points the effect at both frame buffers and executes it. Device work may still be queued when
// exec returns, so the wait is what lets callers read the destination straight away. Without a
// device there is nothing to wait for.
void run(PostEffectBase& effect, FrameBufferBase& src, FrameBufferBase& dst, const PostEffectBase::Option& option)
{
    effect.m_src = &src;
    effect.m_dst = &dst;
    effect.exec(option);
    if (option.m_device) option.m_device->waitForCompletion();
}

// Compares with a tolerance that is absolute for expected values up to 1 and relative above: with
// rel = 1e-6 an expected 4 may be off by 4e-6. A rel of 0 demands equality.
void expectPixels(const Pixels& got, const Pixels& want, float rel, const char* what = "")
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], rel * std::max(1.f, std::fabs(want[i])))
            << what << " pixel " << i / 4 << " channel " << i % 4;
}

// Luminance with weights that add up to 1, so a grey pixel's luminance is its own value.
float Y(float r, float g, float b) { return 0.212671f * r + 0.71516f * g + 0.072169f * b; }

// One operator case: parameters set by name, an accumulation image and the
// expected result.
struct OperatorCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    float gamma;
    Pixels src;
    Pixels want;
};

std::vector<OperatorCase> operatorCases()
{
    // Accumulated colour with the weight in the fourth channel. Dividing by the weight gives none:
    // {2, 4, 6, 2} becomes {1, 2, 3, 1} and {8, 2, 1, 2} becomes {4, 1, 0.5, 1}. Pixels whose
    // weight is 0 or negative become all zero instead.
    const Pixels acc = {2, 4, 6, 2, 1, 1, 1, 0, 3, 3, 3, -1, 8, 2, 1, 2};
    const Pixels none = {1, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0.5f, 1};
    auto scaledNone = [&](float s) {
        Pixels p = none;
        // Every fourth value is alpha, which these operators leave unscaled.
        for (size_t i = 0; i < p.size(); ++i)
            if (i % 4 != 3) p[i] *= s;
        return p;
    };
    // The exponent 2.2 has to equal the gamma of the photolinear row below. The factor comes to
    // about 0.45.
    const float photo = (0.001f * 0.65f * 100.f / (2.8f * 2.8f)) * 10.f / std::pow(0.4627451f, 2.2f);
    // The sum is divided by all four pixels, including the two without a positive weight, which
    // add 0: (1.8595 + 1.6019) / 4 = 0.8654. The auto linear factor is then about 0.668.
    const float yAvg = (Y(1, 2, 3) + Y(4, 1, 0.5f)) / 4.f;
    const float autoLin = 1.25f / yAvg * 0.4627451f;
    // Reinhard 2002 with defaults: invYw2 = 1 / 0.375^2, pScale = 0.12 / Yavg.
    Pixels reinhard = none;
    // Only pixels 0 and 3 hold colour. For pixel 0 the luminance is 1.8595, so the factor is
    // 0.1387 * 14.223 / 2.8595, about 0.69. It depends on each pixel's own luminance, so
    // scaledNone can't be used here.
    for (int p : {0, 3})
    {
        const float y = Y(none[p * 4], none[p * 4 + 1], none[p * 4 + 2]);
        const float f = 0.12f / yAvg * (1.f + y / (0.375f * 0.375f)) / (1.f + y);
        for (int c = 0; c < 3; ++c) reinhard[p * 4 + c] *= f;
    }
    // Pixels whose luminance sums to 0: the average is 0 and the factor 1.
    const Pixels zeroAvg = {1, 1, 1, 1, -1, -1, -1, 1};
    // Fractional types check truncation: 1.9 selects operator 1. Max white divides by the largest
    // colour channel, not the largest luminance: the 4 in the last pixel gives the factor 0.25. In
    // its second row the 5s carry no weight and must not count, so the maximum is 1 and -2 stays
    // -2. An f-stop of 0 and an all-black image would each put a zero in a divisor; the expected
    // results are an unscaled image and black.
    return {
        {"none", {}, 1.f, acc, none},
        {"linear", {{"tonemapping.type", 1.9f}, {"tonemapping.linear.scale", 2.f}}, 1.f, acc, scaledNone(2.f)},
        {"photolinear", {{"tonemapping.type", 2.9f}}, 2.2f, acc, scaledNone(photo)},
        {"photolinear f-stop 0", {{"tonemapping.type", 2.f}, {"tonemapping.photolinear.fstop", 0.f}}, 1.f, acc, none},
        {"auto linear", {{"tonemapping.type", 3.f}}, 1.f, acc, scaledNone(autoLin)},
        {"auto linear black", {{"tonemapping.type", 3.f}}, 1.f, Pixels(16, 0.f), Pixels(16, 0.f)},
        {"max white", {{"tonemapping.type", 4.f}}, 1.f, acc, scaledNone(0.25f)},
        {"max white no weight", {{"tonemapping.type", 4.f}}, 1.f, {5, 5, 5, 0, -2, 1, 1, 1}, {0, 0, 0, 0, -2, 1, 1, 1}},
        {"reinhard02", {{"tonemapping.type", 5.f}}, 1.f, acc, reinhard},
        {"reinhard02 zero average", {{"tonemapping.type", 5.f}}, 1.f, zeroAvg, zeroAvg},
    };
}

void applyParams(ToneMappingBase& mapper, const OperatorCase& c)
{
    // The value is passed by address, so it must be a named variable that lives through the call.
    for (auto [name, value] : c.params) mapper.set(name, &value);
}
} // namespace

TEST(ToneMapping, SetByName)
{
    ToneMappingCpu m;
    // The effect's own type number, separate from m_type, which selects the operator.
    EXPECT_EQ(m.getType(), 11);
    EXPECT_EQ(m.m_type, 0);
    EXPECT_EQ(m.m_photolinear.fstop, 2.8f);
    EXPECT_EQ(m.m_reinhard02.burn, 3.75f);
    // Rows run in order on one mapper and keep its state. The last row relies on this: the
    // misspelt name must leave the 0 set by earlier rows. The lambdas capture m by reference, so
    // each reads its field after the set call.
    struct
    {
        const char* name;
        float value;
        std::function<float()> field;
        float want;
    } table[] = {
        {"tonemapping.type", 2.9f, [&] { return float(m.m_type); }, 2.f},
        {"tonemapping.type", -0.5f, [&] { return float(m.m_type); }, 0.f},
        {"tonemapping.type", std::numeric_limits<float>::quiet_NaN(), [&] { return float(m.m_type); }, 0.f},
        {"tonemapping.exponential.intensity", 1.5f, [&] { return m.m_exponential.intensity; }, 1.f},
        {"tonemapping.exponential.intensity", -2.f, [&] { return m.m_exponential.intensity; }, 0.f},
        {"tonemapping.exponential.intensity", 0.25f, [&] { return m.m_exponential.intensity; }, 0.25f},
        {"tonemapping.exponential.exposure", -3.f, [&] { return m.m_exponential.exposure; }, -3.f},
        {"tonemapping.photolinear.sensitivity", 200.f, [&] { return m.m_photolinear.sensitivity; }, 200.f},
        {"tonemapping.reinhard02.postscale", 0.5f, [&] { return m.m_reinhard02.postscale; }, 0.5f},
        {"tonemapping.type ", 5.f, [&] { return float(m.m_type); }, 0.f}, // not an exact name
    };
    for (auto& t : table)
    {
        float v = t.value;
        m.set(t.name, &v);
        EXPECT_EQ(t.field(), t.want) << t.name << " = " << t.value;
    }
    // A null value must be tolerated; the operator stays 0.
    m.set("tonemapping.type", nullptr);
    EXPECT_EQ(m.m_type, 0);

    SimpleToneMapping s;
    // The float is cut to an integer and any nonzero result switches the curve on: 0.7 becomes 0
    // and stays off, while 2 and -1 both store 1.
    for (auto [v, want] : {std::pair{0.7f, 0}, {2.f, 1}, {-1.f, 1}, {0.f, 0}})
    {
        s.set("tonemap", &v);
        EXPECT_EQ(s.m_tonemap, want) << v;
    }
    float e = -1.f;
    s.set("exposure", &e);
    s.set("Exposure", &e);
    s.set("contrast", nullptr);
    EXPECT_EQ(s.m_exposure, -1.f);
    EXPECT_EQ(s.m_contrast, 1.f);
}

// The CPU mapper, and the GPU mapper given host frame buffers, which it maps
// on the host.
TEST(ToneMapping, HostOperatorTable)
{
    for (const OperatorCase& c : operatorCases())
        for (bool gpuMapper : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.name << (gpuMapper ? " GPU mapper" : " CPU mapper"));
            // One row of pixels, four floats each.
            const int w = static_cast<int>(c.src.size() / 4);
            FrameBufferPtr src = makeHostFrameBuffer(0, w, 1);
            FrameBufferPtr dst = makeHostFrameBuffer(0, w, 1);
            writeAll(*src, c.src);
            std::unique_ptr<ToneMappingBase> m;
            if (gpuMapper)
                m = std::make_unique<ToneMappingGpu>();
            else
                m = std::make_unique<ToneMappingCpu>();
            applyParams(*m, c);
            // No device is set, so the GPU mapper has to take its host path here.
            PostEffectBase::Option option;
            option.m_gamma = c.gamma;
            run(*m, *src, *dst, option);
            expectPixels(readAll(*dst), c.want, 1e-6f);
        }
}

TEST(ToneMapping, CpuExponentialIsNoneAndUnknownTypeLeavesDestination)
{
    const Pixels acc = {2, 4, 6, 2, 1, 1, 1, 0};
    FrameBufferPtr src = makeHostFrameBuffer(0, 2, 1);
    FrameBufferPtr dst = makeHostFrameBuffer(0, 2, 1);
    writeAll(*src, acc);
    ToneMappingCpu m;
    // Type 6 on the CPU only divides by the weight, while the GPU mapper applies a curve for the
    // same number.
    m.m_type = 6;
    run(m, *src, *dst, {});
    expectPixels(readAll(*dst), {1, 2, 3, 1, 0, 0, 0, 0}, 0.f);
    // The fill makes a write visible: type 7 must leave every 0.5 in place.
    writeAll(*dst, Pixels(8, 0.5f));
    m.m_type = 7;
    run(m, *src, *dst, {});
    expectPixels(readAll(*dst), Pixels(8, 0.5f), 0.f);
}

TEST(ToneMapping, UnequalSizesAreRefused)
{
    FrameBufferPtr src = makeHostFrameBuffer(0, 4, 4);
    FrameBufferPtr dst = makeHostFrameBuffer(0, 8, 4);
    // 8 x 4 pixels of four channels. The fill shows at the end that neither direction wrote
    // anything before the size check.
    writeAll(*dst, Pixels(8 * 4 * 4, 0.5f));
    ToneMappingCpu cpu;
    ToneMappingGpu gpu;
    SimpleToneMapping simple;
    for (PostEffectBase* effect : {static_cast<PostEffectBase*>(&cpu), static_cast<PostEffectBase*>(&gpu),
                                   static_cast<PostEffectBase*>(&simple)})
    {
        tarneltest::expectEngineCode([&] { run(*effect, *src, *dst, {}); }, 1);
        // Swapped, so that a source larger than the destination is refused as well.
        tarneltest::expectEngineCode([&] { run(*effect, *dst, *src, {}); }, 1);
    }
    for (float v : readAll(*dst)) EXPECT_EQ(v, 0.5f);
}

// The length is the next power of two, at least 512. The last case tells this from rounding to a
// multiple of 512: 1920 * 1080 = 2073600 is already 4050 * 512, yet the result is 2097152.
TEST(ToneMapping, WorkLength)
{
    EXPECT_EQ(ToneMappingGpu::workLength(1), 512);
    EXPECT_EQ(ToneMappingGpu::workLength(100), 512);
    EXPECT_EQ(ToneMappingGpu::workLength(513), 1024);
    EXPECT_EQ(ToneMappingGpu::workLength(1920 * 1080), 2097152);
}

namespace
{
// A w x h accumulation image with varied weights, some not positive.
Pixels variedImage(int w, int h)
{
    Pixels p;
    for (int i = 0; i < w * h; ++i)
    {
        // The zero test comes first, so pixel 38, which meets both conditions, gets weight 0.
        // Other weights run from 0.5 to 4.5. Colours are multiplied by the weight, so dividing it
        // out gives small repeating values: pixel 1 stores 0.15, 0.075, 0.45 with weight 1.5 and
        // resolves to 0.1, 0.05, 0.3.
        const float weight = (i % 7 == 3) ? 0.f : (i % 11 == 5 ? -1.f : 0.5f + (i % 5));
        p.insert(p.end(), {0.1f * (i % 13) * weight, 0.05f * (i % 17) * weight, 0.3f * (i % 3) * weight, weight});
    }
    return p;
}

// A simple tone-mapping case: parameters, input colour, expected colour.
struct SimpleCase
{
    const char* name;
    float exposure, contrast, tonemap;
    Pixels src, want;
};

std::vector<SimpleCase> simpleCases()
{
    // The film curve at input 1, about 0.8038; HostTable checks acesFilm against the same number.
    const float curve1 = 2.54f / 3.16f;
    // Output alpha is 1 whatever the source holds, and colour is not divided by it. Without the
    // curve nothing is clamped, so 2 and -1 pass through. Exposure counts in powers of two, so -1
    // halves the colour, and contrast acts as an exponent, so 0 turns each colour into 1. With the
    // curve, negative input gives 0 and very large input approaches 1.
    return {
        {"defaults", 0, 1, 0, {0.2f, 0.4f, 0.6f, 0.3f, 2, -1, 0, 5}, {0.2f, 0.4f, 0.6f, 1, 2, -1, 0, 1}},
        {"contrast 0", 1, 0, 0, {0.2f, 0.4f, 7, 0.3f}, {1, 1, 1, 1}},
        {"exposure -1", -1, 1, 0, {0.2f, 0.4f, 0.6f, 0.3f}, {0.1f, 0.2f, 0.3f, 1}},
        {"curve", 0, 1, 2, {0, 1, 1e6f, 1, -3, 0, 1, 0}, {0, curve1, 1, 1, 0, 0, curve1, 1}},
    };
}

void configure(SimpleToneMapping& s, const SimpleCase& c)
{
    // All three parameters are set in each case, so no result depends on the defaults.
    float e = c.exposure, k = c.contrast, t = c.tonemap;
    s.set("exposure", &e);
    s.set("contrast", &k);
    s.set("tonemap", &t);
}
} // namespace

TEST(SimpleToneMapping, HostTable)
{
    EXPECT_NEAR(SimpleToneMapping::acesFilm({1, 1, 1, 1}).x, 0.8038f, 1e-4f);
    for (const SimpleCase& c : simpleCases())
    {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(c.src.size() / 4);
        FrameBufferPtr src = makeHostFrameBuffer(0, w, 1);
        FrameBufferPtr dst = makeHostFrameBuffer(0, w, 1);
        writeAll(*src, c.src);
        SimpleToneMapping s;
        configure(s, c);
        run(s, *src, *dst, {});
        expectPixels(readAll(*dst), c.want, 1e-6f);
    }
}

class ToneMappingDevice : public kvntest::ClFixture
{
protected:
    // Builds the option for a run on the fixture's device. The pointer is borrowed; the fixture
    // keeps ownership.
    PostEffectBase::Option option(float gamma = 1.f)
    {
        PostEffectBase::Option o;
        o.m_device = m_device.get();
        o.m_gamma = gamma;
        return o;
    }
    // Creates a device frame buffer and fills it from floats. Format 0 stores them as float4,
    // format 1 rounds them to half4. The pixels must hold 4 * w * h values.
    FrameBufferPtr deviceImage(const Pixels& pixels, int w, int h, int format = 0)
    {
        FrameBufferPtr fb = makeDeviceFrameBuffer(m_device.get(), format, w, h);
        writeAll(*fb, pixels);
        return fb;
    }
};

TEST_F(ToneMappingDevice, OperatorTableMatchesTheCpu)
{
    for (const OperatorCase& c : operatorCases())
    {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(c.src.size() / 4);
        FrameBufferPtr src = deviceImage(c.src, w, 1);
        FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, w, 1);
        ToneMappingGpu m;
        applyParams(m, c);
        run(m, *src, *dst, option(c.gamma));
        // The target is the hand-computed table rather than the CPU mapper's output, with a wider
        // tolerance than on the host.
        expectPixels(readAll(*dst), c.want, 1e-5f);
    }
}

TEST_F(ToneMappingDevice, GpuEqualsCpuOnALargerImage)
{
    // 851 pixels are not a power of two, so the reduction has to cope with a work length of 1024
    // that is only partly filled.
    const int w = 37, h = 23;
    const Pixels acc = variedImage(w, h);
    FrameBufferPtr hostSrc = makeHostFrameBuffer(0, w, h);
    FrameBufferPtr hostDst = makeHostFrameBuffer(0, w, h);
    writeAll(*hostSrc, acc);
    FrameBufferPtr src = deviceImage(acc, w, h);
    FrameBufferPtr halfSrc = deviceImage(acc, w, h, 1);
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, w, h);
    ToneMappingCpu cpu;
    ToneMappingGpu gpu;
    // Type 6 is left out because the two mappers differ on it by design of their code.
    for (int type = 0; type <= 5; ++type)
    {
        SCOPED_TRACE(type);
        cpu.m_type = gpu.m_type = type;
        run(cpu, *hostSrc, *hostDst, option(2.2f));
        // Copied now, because hostDst is overwritten by the half4 comparison below.
        const Pixels want = readAll(*hostDst);
        run(gpu, *src, *dst, option(2.2f));
        expectPixels(readAll(*dst), want, 1e-5f, "float4");
        // A half4 source holds rounded values: compare with the CPU on them.
        FrameBufferPtr roundedSrc = makeHostFrameBuffer(0, w, h);
        writeAll(*roundedSrc, readAll(*halfSrc));
        run(cpu, *roundedSrc, *hostDst, option(2.2f));
        run(gpu, *halfSrc, *dst, option(2.2f));
        expectPixels(readAll(*dst), readAll(*hostDst), 1e-5f, "half4");
    }
}

TEST_F(ToneMappingDevice, ExponentialAndUnknownType)
{
    FrameBufferPtr src = deviceImage({3, 3, 3, 3, 1, 1, 1, 0}, 2, 1);
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, 2, 1);
    ToneMappingGpu m;
    m.m_type = 6;
    run(m, *src, *dst, option());
    // The resolved pixel is 1 in all four channels and comes out as 0.5. Alpha goes through the
    // curve too, unlike with the scaling operators. The pixel with weight 0 stays 0.
    expectPixels(readAll(*dst), {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0}, 1e-6f);
    float v = 1.f, k = 0.5f;
    m.set("tonemapping.exponential.exposure", &v);
    m.set("tonemapping.exponential.intensity", &k);
    run(m, *src, *dst, option());
    expectPixels(readAll(*dst), {1, 1, 1, 1, 0, 0, 0, 0}, 1e-6f); // 2 / (2 * 0.5 + 1)

    writeAll(*dst, Pixels(8, 0.25f));
    m.m_type = 7;
    run(m, *src, *dst, option());
    expectPixels(readAll(*dst), Pixels(8, 0.25f), 0.f);
    // Neither type 6 nor type 7 needs the reduction, so no buffer may exist yet. This has to be
    // checked before type 3 is selected.
    EXPECT_EQ(m.m_workBuffer, nullptr);

    // Device frame buffers need the run's device; u8x4 ones have no kernel access.
    m.m_type = 3;
    tarneltest::expectEngineCode([&] { run(m, *src, *dst, {}); }, 14);
    FrameBufferPtr u8 = makeDeviceFrameBuffer(m_device.get(), 2, 2, 1);
    tarneltest::expectEngineCode([&] { run(m, *src, *u8, option()); }, 5);
}

TEST_F(ToneMappingDevice, WorkBuffersGrowAreReusedAndMove)
{
    ToneMappingGpu m;
    m.m_type = 3;
    FrameBufferPtr small = deviceImage(variedImage(10, 10), 10, 10);
    FrameBufferPtr smallDst = makeDeviceFrameBuffer(m_device.get(), 0, 10, 10);
    run(m, *small, *smallDst, option());
    ASSERT_NE(m.m_workBuffer, nullptr);
    // 100 pixels are rounded up to 512 work items, which reduce to one partial result. The second
    // buffer holds two entries per partial result.
    EXPECT_EQ(m.m_workBuffer->getSize(), 512);
    EXPECT_EQ(m.m_reduceBuffer->getSize(), 2); // one partial result used

    const int w = 1920, h = 1080;
    const Pixels acc = variedImage(w, h);
    FrameBufferPtr src = deviceImage(acc, w, h);
    FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), 0, w, h);
    run(m, *src, *dst, option());
    // 2097152 / 512 gives 4096 partial results, and twice that is 8192.
    EXPECT_EQ(m.m_workBuffer->getSize(), 2097152);
    EXPECT_EQ(m.m_reduceBuffer->getSize(), 8192);
    // The factor from 4096 partial results equals the host's.
    FrameBufferPtr hostSrc = makeHostFrameBuffer(0, w, h);
    FrameBufferPtr hostDst = makeHostFrameBuffer(0, w, h);
    writeAll(*hostSrc, acc);
    ToneMappingCpu cpu;
    cpu.m_type = 3;
    run(cpu, *hostSrc, *hostDst, option());
    const Pixels got = readAll(*dst), want = readAll(*hostDst);
    // Samples 832 of about 8.3 million floats. The step is odd, so the samples cycle through all
    // four channels.
    for (size_t i = 0; i < got.size(); i += 9973) EXPECT_NEAR(got[i], want[i], 1e-5f * std::max(1.f, std::fabs(want[i])));

    // Later runs, at this size or smaller, allocate nothing.
    const auto* work = m.m_workBuffer;
    // Taken after the large run, with all frame buffers already allocated, so any later growth
    // would come from the mapper.
    const int64_t used = m_device->getUsedMemory();
    run(m, *src, *dst, option());
    // The small image now runs with a different operator in the large buffers, which must be
    // neither shrunk nor replaced.
    m.m_type = 4;
    run(m, *small, *smallDst, option());
    EXPECT_EQ(m_device->getUsedMemory(), used);
    EXPECT_EQ(m.m_workBuffer, work);
    EXPECT_EQ(m.m_workBuffer->getSize(), 2097152);

    // A run on another device moves both buffers there.
    kvntest::DevicePtr other = openSecondDevice();
    ASSERT_TRUE(other && other->isValid());
    {
        // The inner scope releases these frame buffers while the second device still exists.
        FrameBufferPtr otherSrc = makeDeviceFrameBuffer(other.get(), 0, 10, 10);
        FrameBufferPtr otherDst = makeDeviceFrameBuffer(other.get(), 0, 10, 10);
        writeAll(*otherSrc, variedImage(10, 10));
        PostEffectBase::Option o;
        o.m_device = other.get();
        run(m, *otherSrc, *otherDst, o);
        EXPECT_EQ(m.m_workBuffer->m_device, other.get());
        EXPECT_EQ(m.m_reduceBuffer->m_device, other.get());
        // The buffer is sized afresh for 100 pixels; the old 2097152 length does not carry over.
        // Memory on the first device falls because its buffers were released.
        EXPECT_EQ(m.m_workBuffer->getSize(), 512);
        EXPECT_LT(m_device->getUsedMemory(), used);
    }
    delete m.m_workBuffer; // released before the second device goes
    delete m.m_reduceBuffer;
    // m was declared before other and therefore outlives it, so its buffers can't be left until m
    // is destroyed. Clearing the pointers keeps m from holding freed buffers.
    m.m_workBuffer = m.m_reduceBuffer = nullptr;
}

TEST_F(ToneMappingDevice, ResizeWorkBuffer)
{
    // A null buffer asks for a new one, which the caller owns. The length is taken as given: 600
    // stays 600, since rounding belongs to workLength.
    kvn::Buffer<Tarnel::float4>* b = Tarnel::resizeToneMapWorkBuffer(m_device.get(), nullptr, 600);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getSize(), 600);
    // A smaller request keeps the buffer and its size. A larger one below grows it behind the same
    // pointer, so pointers held by the caller stay valid.
    EXPECT_EQ(Tarnel::resizeToneMapWorkBuffer(m_device.get(), b, 100), b);
    EXPECT_EQ(b->getSize(), 600);
    EXPECT_EQ(Tarnel::resizeToneMapWorkBuffer(m_device.get(), b, 1000), b);
    EXPECT_EQ(b->getSize(), 1000);
    delete b;
}

TEST_F(ToneMappingDevice, SimpleToneMappingMatchesTheHost)
{
    for (const SimpleCase& c : simpleCases())
        for (int dstFormat : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.name << " destination format " << dstFormat);
            const int w = static_cast<int>(c.src.size() / 4);
            FrameBufferPtr src = deviceImage(c.src, w, 1);
            FrameBufferPtr dst = makeDeviceFrameBuffer(m_device.get(), dstFormat, w, 1);
            SimpleToneMapping s;
            configure(s, c);
            run(s, *src, *dst, option());
            Pixels want = c.want;
            // A half4 destination rounds what it stores, so the expected values are rounded the
            // same way first. The wider tolerance covers results that land on a neighbouring half.
            if (dstFormat == 1)
                for (float& v : want) v = float(Tarnel::half(v));
            expectPixels(readAll(*dst), want, dstFormat ? 1e-3f : 1e-6f);
        }
}
