// The embedded kernel header on the OpenCL device: the pixel model of reads
// and writes, the read modes against the padding modes of numpy's np.pad
// (edge, symmetric, wrap), and the random generator against the host.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "FilterDeviceSupport.h"

#include <engine/Context.h>
#include <engine/Filter.h>
#include <engine/FilterParameter.h>
#include <engine/FilterPass.h>
#include <engine/Image.h>
#include <engine/InternalParameter.h>
#include <kernels/Programs.h>

#include <kvn/Buffer.h>
#include <kvn/Device.h>

#include <Ferrow.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Test kernels, compiled after the embedded header like every filter program.
const char* kCopy[] = {R"CL(
__kernel void Copy(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y));
}
)CL"};

const char* kConstant[] = {R"CL(
__kernel void Constant(dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, (vec4)(0.2f, 0.4f, 0.6f, 0.9f));
}
)CL"};

// dst(x, y) = src(x - OFFSET, y) through the plain read, or src(x, y - OFFSET)
// through the compute-typed read.
const char* kShifted[] = {R"CL(
__kernel void Shifted(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
#ifdef VERTICAL
    const vec4 v = ReadPixelTyped(srcBuffer, coord.x, coord.y - OFFSET);
#else
    const vec4 v = ReadPixel(srcBuffer, coord.x - OFFSET, coord.y);
#endif
    WritePixel(dstBuffer, coord.x, coord.y, v);
}
)CL"};

const char* kDraws[] = {R"CL(
__kernel void Draws(__global uint* out, uint count)
{
    const uint pixel = (uint)get_global_id(0);
    uint seed = RandomSeed(pixel);
    for (uint i = 0; i < count; ++i)
        out[pixel * count + i] = RandomNext(&seed);
}
)CL"};

class CommonHeaderCl : public FerrowClFixture {
protected:
    void SetUp() override
    {
        FerrowClFixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        m_dev = FerrowClFixture::m_device.get();
        m_context = std::make_unique<fwx::Context>(FerrowClFixture::m_device.release(), KVN_TEST_KERNEL_CACHE, 0);
    }

    std::unique_ptr<fwx::Image> MakeImage(uint32_t width, uint32_t height, uint32_t components, uint32_t type,
                                          const void* data = nullptr)
    {
        const fwx_image_desc desc = Desc(width, height, components, type);
        auto image = std::make_unique<fwx::Image>(m_dev, &desc);
        image->CreateBuffer(data);
        return image;
    }
    template <class T>
    std::vector<T> Read(fwx::Image& image)
    {
        m_dev->waitForCompletion();
        void* address = nullptr;
        image.MapBuffer(1, &address);
        std::vector<T> values(image.GetSizeByte() / sizeof(T));
        std::memcpy(values.data(), address, image.GetSizeByte());
        image.UnMapBuffer(address);
        return values;
    }
    std::shared_ptr<fwx::FilterParameter> Object(fwx::Image* image)
    {
        return std::make_shared<fwx::FilterParameter>("", static_cast<fwx::Object*>(image), "");
    }
    // One pass of kernel over dst's size, with src (when given) and dst as
    // its image arguments and the given fixed defines.
    void Run(const char** program, const char* kernel, fwx::Image* src, fwx::Image* dst,
             const std::vector<std::string>& defines = {})
    {
        ASSERT_NE(cl::common(), nullptr);
        fwx::FilterPass pass("CommonTest", kernel, {{cl::common(), 1}, {program, 1}}, m_context.get(),
                             Object(dst), fwx::FilterPass::GROUP_DIM_2D);
        if (src)
            pass.AttachExternalParameter(Object(src));
        pass.AttachExternalParameter(Object(dst));
        for (const std::string& define : defines)
            pass.AddDefine(define);
        Math::Rect rect = Math::Rect::Empty;
        pass.Enqueue(rect, false, nullptr);
        m_dev->waitForCompletion();
    }

    kvn::Device* m_dev = nullptr;
    std::unique_ptr<fwx::Context> m_context;
};

TEST_F(CommonHeaderCl, WritesKeepTheMeanForOneComponentAndRoundBytes)
{
    auto grey = MakeImage(4, 2, 1, FWX_COMPONENT_TYPE_UINT8);
    Run(kConstant, "Constant", nullptr, grey.get());
    // (0.2 + 0.4 + 0.6) / 3 = 0.4; 0.4 x 255 = 102.
    for (uint8_t value : Read<uint8_t>(*grey))
        EXPECT_EQ(value, 102);

    // The same in half precision, where the device computes in half.
    {
        auto halfGrey = MakeImage(4, 2, 1, FWX_COMPONENT_TYPE_UINT8);
        fwx::FilterPass pass("CommonTest", "Constant", {{cl::common(), 1}, {kConstant, 1}}, m_context.get(),
                             Object(halfGrey.get()), fwx::FilterPass::GROUP_DIM_2D);
        pass.SetComputeType(1);
        pass.AttachExternalParameter(Object(halfGrey.get()));
        Math::Rect rect = Math::Rect::Empty;
        pass.Enqueue(rect, false, nullptr);
        for (uint8_t value : Read<uint8_t>(*halfGrey))
            EXPECT_EQ(value, 102);
    }

    auto pair = MakeImage(4, 2, 2, FWX_COMPONENT_TYPE_FLOAT32);
    Run(kConstant, "Constant", nullptr, pair.get());
    const std::vector<float> two = Read<float>(*pair);
    EXPECT_NEAR(two[0], 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(two[1], 0.9f);

    auto rgb = MakeImage(4, 2, 3, FWX_COMPONENT_TYPE_UINT8);
    Run(kConstant, "Constant", nullptr, rgb.get());
    const std::vector<uint8_t> bytes = Read<uint8_t>(*rgb);
    // 0.2 x 255 = 51, 0.4 x 255 = 102, 0.6 x 255 = 153.
    EXPECT_EQ(bytes[0], 51);
    EXPECT_EQ(bytes[1], 102);
    EXPECT_EQ(bytes[2], 153);
    EXPECT_EQ(bytes[3], 51);
}

TEST_F(CommonHeaderCl, ReadsExpandToFourChannelsInUnitScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        uint32_t components;
        uint32_t type;
        std::vector<float> floats;   // for float sources, one pixel
        std::vector<uint8_t> bytes;  // for byte sources, one pixel (half sources: their bits, low byte first)
        std::vector<float> expected; // the four channels read
    } cases[] = {
        {"three floats", 3, FWX_COMPONENT_TYPE_FLOAT32, {0.25f, 0.5f, 0.75f}, {}, {0.25f, 0.5f, 0.75f, 1.0f}},
        {"one float", 1, FWX_COMPONENT_TYPE_FLOAT32, {0.3f}, {}, {0.3f, 0.3f, 0.3f, 1.0f}},
        {"two floats", 2, FWX_COMPONENT_TYPE_FLOAT32, {0.3f, 0.6f}, {}, {0.3f, 0.3f, 0.3f, 0.6f}},
        {"NaN pixel", 4, FWX_COMPONENT_TYPE_FLOAT32, {0.5f, nan, 0.5f, 1.0f}, {}, {0, 0, 0, 0}},
        {"infinite pixel", 3, FWX_COMPONENT_TYPE_FLOAT32, {inf, 0.5f, 0.5f}, {}, {0, 0, 0, 0}},
        {"three bytes", 3, FWX_COMPONENT_TYPE_UINT8, {}, {0, 51, 255}, {0.0f, 0.2f, 1.0f, 1.0f}},
        {"four bytes", 4, FWX_COMPONENT_TYPE_UINT8, {}, {255, 0, 102, 51}, {1.0f, 0.0f, 0.4f, 0.2f}},
        // 0x3400 = 0.25, 0x3800 = 0.5, 0x3c00 = 1 as halves.
        {"three halves", 3, FWX_COMPONENT_TYPE_FLOAT16, {}, {0x00, 0x34, 0x00, 0x38, 0x00, 0x3c},
         {0.25f, 0.5f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A 2 x 1 image of the same pixel twice.
        std::vector<float> floats = c.floats;
        floats.insert(floats.end(), c.floats.begin(), c.floats.end());
        std::vector<uint8_t> bytes = c.bytes;
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        const void* data = c.type != FWX_COMPONENT_TYPE_FLOAT32 ? static_cast<const void*>(bytes.data())
                                                             : static_cast<const void*>(floats.data());
        auto src = MakeImage(2, 1, c.components, c.type, data);
        auto dst = MakeImage(2, 1, 4, FWX_COMPONENT_TYPE_FLOAT32);
        Run(kCopy, "Copy", src.get(), dst.get());
        const std::vector<float> read = Read<float>(*dst);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(read[i], c.expected[i % 4], 1e-6f) << i;
    }
}

TEST_F(CommonHeaderCl, AbsentImageReadsAsItsIntArgument)
{
    std::vector<float> ones(4 * 2 * 4, 1.0f);
    auto dst = MakeImage(4, 2, 4, FWX_COMPONENT_TYPE_FLOAT32, ones.data());
    fwx::FilterPass pass("CommonTest", "Copy", {{cl::common(), 1}, {kCopy, 1}}, m_context.get(), Object(dst.get()),
                         fwx::FilterPass::GROUP_DIM_2D);
    // No image: the defines say "none" and the argument is a zero int.
    pass.AttachExternalParameter(Object(nullptr));
    pass.AttachExternalParameter(Object(dst.get()));
    Math::Rect rect = Math::Rect::Empty;
    pass.Enqueue(rect, false, nullptr);
    for (float value : Read<float>(*dst))
        EXPECT_EQ(value, 0.0f);
}

// np.pad(row, pad, mode) at index i of the padded row: "edge" for clamp,
// "symmetric" for mirror, "wrap" for wrap.
float PaddedReference(const std::vector<float>& row, int i, int mode)
{
    const int n = int(row.size());
    int k = i;
    if (mode == 1) {
        k = std::clamp(i, 0, n - 1);
    } else if (mode == 2) {
        const int period = 2 * n;
        const int m = ((i % period) + period) % period;
        k = m < n ? m : period - 1 - m;
    } else if (mode == 3) {
        k = ((i % n) + n) % n;
    } else if (i < 0 || i >= n) {
        return 0.0f;
    }
    return row[size_t(k)];
}

TEST_F(CommonHeaderCl, ReadModesMatchPaddingReferences)
{
    // Five grey values, padded by more than a whole image on each side.
    const std::vector<float> row = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    constexpr int kN = 5, kOffset = 7, kOut = 2 * kOffset + kN;
    for (bool vertical : {false, true}) {
        auto src = vertical ? MakeImage(1, kN, 1, FWX_COMPONENT_TYPE_FLOAT32, row.data())
                            : MakeImage(kN, 1, 1, FWX_COMPONENT_TYPE_FLOAT32, row.data());
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(vertical ? "typed read, y" : "plain read, x") + ", mode " +
                         std::to_string(mode));
            auto dst = vertical ? MakeImage(1, kOut, 1, FWX_COMPONENT_TYPE_FLOAT32)
                                : MakeImage(kOut, 1, 1, FWX_COMPONENT_TYPE_FLOAT32);
            std::vector<std::string> defines = {"READ_MODE=" + std::to_string(mode),
                                                "OFFSET=" + std::to_string(kOffset)};
            if (vertical)
                defines.push_back("VERTICAL");
            Run(kShifted, "Shifted", src.get(), dst.get(), defines);
            const std::vector<float> read = Read<float>(*dst);
            for (int i = 0; i < kOut; ++i)
                EXPECT_NEAR(read[size_t(i)], PaddedReference(row, i - kOffset, mode), 1e-6f) << i;
        }
    }
}

TEST_F(CommonHeaderCl, PlainClampReadAlsoClampsY)
{
    const std::vector<float> column = {0.1f, 0.9f};
    auto src = MakeImage(1, 2, 1, FWX_COMPONENT_TYPE_FLOAT32, column.data());
    auto dst = MakeImage(1, 6, 1, FWX_COMPONENT_TYPE_FLOAT32);
    // x is shifted by 0; y runs past both ends through the plain read.
    static const char* kProgram[] = {R"CL(
__kernel void ClampY(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y - 2));
}
)CL"};
    Run(kProgram, "ClampY", src.get(), dst.get(), {"READ_MODE=1"});
    const std::vector<float> expected = {0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f};
    const std::vector<float> read = Read<float>(*dst);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(read[i], expected[i], 1e-6f) << i;
}

// A filter of one copy pass over the embedded header, as the catalogue's
// builders make them.
void CopyBuilder(fwx::Filter& filter)
{
    auto pass = filter.AddPass(filter.GetContext()->GetKernelsPath() + "CommonTestCopy", "Copy",
                               {{cl::common(), 1}, {kCopy, 1}}, filter.DstBufferSize(),
                               fwx::FilterPass::GROUP_DIM_2D);
    pass->AttachExternalParameter(filter.SrcBuffer());
    pass->AttachExternalParameter(filter.DstBuffer());
}

TEST_F(CommonHeaderCl, UnchangedFilterRunsAgainWithoutBuilding)
{
    constexpr unsigned kType = 19;
    fwx::SetFilterBuilder(kType, CopyBuilder);
    struct Unregister {
        ~Unregister() { fwx::SetFilterBuilder(kType, nullptr); }
    } unregister;
    int starts = 0;
    m_dev->m_buildCallback = [](int32_t state, void* data) {
        if (state == 1)
            ++*static_cast<int*>(data);
    };
    m_dev->m_callbackData = &starts;

    const std::vector<float> pixels(16 * 8 * 4, 0.5f);
    auto src = MakeImage(16, 8, 4, FWX_COMPONENT_TYPE_FLOAT32, pixels.data());
    auto dst = MakeImage(16, 8, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx::Filter filter(m_context.get(), kType);
    filter.SetParameterImage("srcBuffer", src.get());
    filter.SetParameterImage("dstBuffer", dst.get());
    Math::Rect rect = Math::Rect::Empty;
    filter.Enqueue(rect, nullptr);
    const kvn::Kernel* kernel = filter.GetPasses().front()->GetKernel();
    ASSERT_NE(kernel, nullptr);
    const int afterFirst = starts;
    for (int run = 0; run < 3; ++run)
        filter.Enqueue(rect, nullptr);
    EXPECT_EQ(starts, afterFirst);
    EXPECT_EQ(filter.GetPasses().front()->GetKernel(), kernel);
    EXPECT_EQ(Read<float>(*dst)[5], 0.5f);

    // Another output size is another define: the next run takes another kernel.
    auto wider = MakeImage(32, 8, 4, FWX_COMPONENT_TYPE_FLOAT32);
    filter.SetParameterImage("dstBuffer", wider.get());
    filter.Enqueue(rect, nullptr);
    EXPECT_NE(filter.GetPasses().front()->GetKernel(), kernel);
    m_dev->m_buildCallback = nullptr;
}

TEST_F(CommonHeaderCl, JoinedFiltersReadThroughTheHeaderAsOneKernel)
{
    constexpr unsigned kType = 19;
    fwx::SetFilterBuilder(kType, CopyBuilder);
    struct Unregister {
        ~Unregister() { fwx::SetFilterBuilder(kType, nullptr); }
    } unregister;
    std::vector<uint8_t> bytes(8 * 4 * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 5);
    auto src = MakeImage(8, 4, 3, FWX_COMPONENT_TYPE_UINT8, bytes.data());
    auto dst = MakeImage(8, 4, 4, FWX_COMPONENT_TYPE_FLOAT32);
    fwx::Filter inner(m_context.get(), kType);
    fwx::Filter outer(m_context.get(), kType);
    inner.SetParameterImage("srcBuffer", src.get());
    inner.SetParameterImage("dstBuffer", dst.get());
    outer.SetParameterJoinedFilter("srcBuffer", &inner);
    outer.SetParameterImage("dstBuffer", dst.get());
    Math::Rect rect = Math::Rect::Empty;
    outer.Enqueue(rect, nullptr);
    ASSERT_NE(outer.GetPasses().front()->GetKernel(), nullptr);
    const std::vector<float> read = Read<float>(*dst);
    for (size_t pixel = 0; pixel < 32; ++pixel) {
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(read[pixel * 4 + c], bytes[pixel * 3 + c] / 255.0f, 1e-6f) << pixel;
        ASSERT_EQ(read[pixel * 4 + 3], 1.0f) << pixel;
    }
}

const char* kHelpers[] = {R"CL(
__kernel void Helpers(srcBufferType(srcBuffer), __global float* out)
{
    __local vec4 window[(BLOCK_SIZE + 2) * (BLOCK_SIZE + 2)];
    FillLocalWindow(window, srcBuffer, 1);
    const int x = (int)get_global_id(0), y = (int)get_global_id(1);
    if (x != 3 || y != 3)
        return;
    const int lx = (int)get_local_id(0) + 1, ly = (int)get_local_id(1) + 1;
    out[0] = Gauss3x3(srcBuffer, x, y).x;
    out[1] = Laplace3x3(srcBuffer, x, y).x;
    out[2] = SobelX(srcBuffer, x, y).x;
    out[3] = SobelY(srcBuffer, x, y).y;
    out[4] = BilinearSample(srcBuffer, make_float2(0.3f, 0.6f)).x;
    out[5] = ApplyGamma((float4)(0.25f), 2.0f).x;
    out[6] = Luminance((float4)(1.0f));
    out[7] = CubicInterpolate((float4)(0.0f), (float4)(1.0f), (float4)(2.0f), (float4)(3.0f), 0.25f).x;
    out[8] = window[ly * (BLOCK_SIZE + 2) + lx].x;
    out[9] = AcesOutput(AcesInput((float3)(0.0f))).x;
    // The smallest gamma makes 1 / gamma infinite: pow's limits, not NaN.
    out[10] = ApplyGamma((float4)(1.0f), 1e-40f).x;
    out[11] = ApplyGamma((float4)(0.5f), 1e-40f).x;
}
)CL"};

TEST_F(CommonHeaderCl, FilterHelpersOnALinearRamp)
{
    // f(x, y) = 0.05 x + 0.01 y: smoothing keeps it, the Laplacian is zero,
    // the Sobel derivatives are 4 x the central differences, and bilinear
    // sampling reproduces it anywhere.
    std::vector<float> ramp(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ramp[size_t(y * 8 + x)] = 0.05f * float(x) + 0.01f * float(y);
    auto src = MakeImage(8, 8, 1, FWX_COMPONENT_TYPE_FLOAT32, ramp.data());
    kvn::Buffer<char> out;
    out.allocate(m_dev, 12 * sizeof(float));
    auto size = std::make_shared<fwx::FilterParameter>("", fwx::uint2{8, 8}, "");
    fwx::FilterPass pass("CommonTest", "Helpers", {{cl::common(), 1}, {kHelpers, 1}}, m_context.get(), size,
                         fwx::FilterPass::GROUP_DIM_2D);
    pass.AttachExternalParameter(Object(src.get()));
    pass.AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 1);
    Math::Rect rect = Math::Rect::Empty;
    pass.Enqueue(rect, false, nullptr);
    m_dev->waitForCompletion();
    fwx::InternalParameter view(&out);
    void* mapped = nullptr;
    view.MapBuffer(&mapped);
    ASSERT_NE(mapped, nullptr);
    float result[12];
    std::memcpy(result, mapped, sizeof(result));
    view.UnMapBuffer(mapped);

    const float centre = 0.05f * 3 + 0.01f * 3;
    const struct {
        const char* what;
        float expected;
        float tolerance;
    } expected[] = {{"Gauss 3x3", centre, 1e-5f},
                    {"Laplacian", 0.0f, 1e-5f},
                    {"Sobel x", 4 * 0.1f, 1e-5f},
                    {"Sobel y", 4 * 0.02f, 1e-5f},
                    {"bilinear at (0.3, 0.6)", 0.05f * 1.9f + 0.01f * 4.3f, 1e-5f},
                    {"gamma 2 of 0.25", 0.5f, 1e-5f},
                    {"luminance of white", 1.0f, 1e-6f},
                    {"cubic through 0, 1, 2, 3 at 0.25", 1.25f, 1e-6f},
                    {"local window centre", centre, 1e-6f},
                    {"ACES of black", 0.0f, 0.0f},
                    {"gamma 1e-40 of 1", 1.0f, 0.0f},
                    {"gamma 1e-40 of 0.5", 0.0f, 0.0f}};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_NEAR(result[i], expected[i].expected, expected[i].tolerance) << expected[i].what;
}

const char* kReduce[] = {R"CL(
__kernel void Reduce(__global float* out)
{
    __local vec4 scratch[REDUCE_WORKGROUP_SIZE];
    const int i = (int)get_global_id(0);
    const vec4 v = i < 200 ? (vec4)((float)i, (float)-i, (float)(i % 7), 1.0f) : REDUCE_START;
    const vec4 r = GroupReduce(v, scratch);
    if (get_local_id(0) == 0)
        vstore4(convert_float4(r), 0, out);
}
)CL"};

TEST_F(CommonHeaderCl, GroupReductionsAddMaximiseAndMinimise)
{
    // 256 items, of which the last 56 have no pixel and give the start value.
    float sumMod7 = 0;
    for (int i = 0; i < 200; ++i)
        sumMod7 += float(i % 7);
    const struct {
        int operation;
        float expected[4];
    } cases[] = {{0, {19900.0f, -19900.0f, sumMod7, 200.0f}},
                 {1, {199.0f, 0.0f, 6.0f, 1.0f}},
                 {2, {0.0f, -199.0f, 0.0f, 1.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        kvn::Buffer<char> out;
        out.allocate(m_dev, 4 * sizeof(float));
        auto size = std::make_shared<fwx::FilterParameter>("", fwx::uint2{256, 1}, "");
        fwx::FilterPass pass("CommonTest", "Reduce", {{cl::common(), 1}, {kReduce, 1}}, m_context.get(), size,
                             fwx::FilterPass::GROUP_DIM_1D);
        pass.groupSize[0] = 256;
        pass.groupSize[1] = 1;
        pass.AddDefine("REDUCE_OPERATION=" + std::to_string(c.operation));
        pass.AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 4);
        Math::Rect rect = Math::Rect::Empty;
        pass.Enqueue(rect, false, nullptr);
        m_dev->waitForCompletion();
        fwx::InternalParameter view(&out);
        void* mapped = nullptr;
        view.MapBuffer(&mapped);
        ASSERT_NE(mapped, nullptr);
        float result[4];
        std::memcpy(result, mapped, sizeof(result));
        view.UnMapBuffer(mapped);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(result[k], c.expected[k]) << k;
    }
}

uint32_t Step(uint32_t seed)
{
    return (seed * 1103515245u + 12345u) & 0x7fffffffu;
}

TEST_F(CommonHeaderCl, RandomDrawsEqualTheHostGenerator)
{
    constexpr uint32_t kPixels = 4, kCount = 250; // 1,000 draws
    kvn::Buffer<char> out;
    out.allocate(m_dev, int64_t(kPixels) * kCount * sizeof(uint32_t));
    auto size = std::make_shared<fwx::FilterParameter>("", fwx::uint2{kPixels, 1}, "");
    fwx::FilterPass pass("CommonTest", "Draws", {{cl::common(), 1}, {kDraws, 1}}, m_context.get(), size,
                         fwx::FilterPass::GROUP_DIM_1D);
    pass.groupSize[0] = 1;
    pass.groupSize[1] = 1;
    pass.AttachBuffer(&out, FWX_COMPONENT_TYPE_FLOAT32, 1);
    pass.AttachConst(kCount);
    Math::Rect rect = Math::Rect::Empty;
    pass.Enqueue(rect, false, nullptr);
    m_dev->waitForCompletion();

    fwx::InternalParameter view(&out);
    void* mapped = nullptr;
    view.MapBuffer(&mapped);
    ASSERT_NE(mapped, nullptr);
    std::vector<uint32_t> draws(kPixels * kCount);
    std::memcpy(draws.data(), mapped, draws.size() * sizeof(uint32_t));
    view.UnMapBuffer(mapped);

    for (uint32_t pixel = 0; pixel < kPixels; ++pixel) {
        uint32_t seed = Step(pixel);
        for (int round = 1; round < 4; ++round)
            seed = Step(seed * pixel);
        for (uint32_t i = 0; i < kCount; ++i) {
            seed = Step(seed);
            ASSERT_EQ(draws[pixel * kCount + i], seed & 0x7fffu) << "pixel " << pixel << " draw " << i;
        }
    }
}

} // namespace
