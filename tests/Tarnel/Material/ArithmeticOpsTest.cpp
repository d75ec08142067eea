// The arithmetic operations of material graphs, on the host and, from the
// same source text, in a device program on the OpenCL device.
#include "ClKernels/ArithmeticOps.h"
#include "ClKernels/EmbeddedSources.h"
#include "Material/closures/ShaderInputs.h"

#include "TarnelTestSupport.h"

#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tarnel;

extern const uint32_t kBrdfClassTable[21];

namespace
{
struct OpCase
{
    uint32_t op;
    float4 c0, c1, c2, c3;
    float4 expected;
};

constexpr float kOne = 1.f;
const float4 kA{1.f, -2.f, 0.5f, 4.f};
const float4 kB{2.f, 0.f, -1.5f, 0.f};
const float4 kOnes{kOne, kOne, kOne, kOne}; // the operand of an empty input

// Each operation once, with results worked out by hand.
const OpCase kCases[] = {
    {OP_ADD, kA, kB, kOnes, kOnes, {3.f, -2.f, -1.f, 4.f}},
    {OP_SUB, kA, kB, kOnes, kOnes, {-1.f, -2.f, 2.f, 4.f}},
    {OP_MUL, kA, kB, kOnes, kOnes, {2.f, -0.f, -0.75f, 0.f}},
    {OP_DIV, kA, kB, kOnes, kOnes, {0.5f, 0.f, 0.5f / -1.5f, 0.f}}, // lanes divided by 0 give 0
    {OP_SIN, {0.f, 1.5707963f, 3.1415927f, 9.f}, kOnes, kOnes, kOnes, {0.f, 1.f, 0.f, 0.f}},
    {OP_COS, {0.f, 3.1415927f, 1.0471976f, 9.f}, kOnes, kOnes, kOnes, {1.f, -1.f, 0.5f, 0.f}},
    {OP_TAN, {0.f, 0.7853982f, -0.7853982f, 9.f}, kOnes, kOnes, kOnes, {0.f, 1.f, -1.f, 0.f}},
    {OP_BC_X, kA, kB, kOnes, kOnes, {1.f, 1.f, 1.f, 1.f}},
    {OP_BC_Y, kA, kB, kOnes, kOnes, {-2.f, -2.f, -2.f, -2.f}},
    {OP_BC_Z, kA, kB, kOnes, kOnes, {0.5f, 0.5f, 0.5f, 0.5f}},
    {OP_BC_W, kA, kB, kOnes, kOnes, {4.f, 4.f, 4.f, 4.f}},
    {OP_COMBINE, kA, kB, kOnes, kOnes, {1.f, 2.f, -2.f, 0.f}},
    {OP_DOT3, kA, kB, kOnes, kOnes, {1.25f, 1.25f, 1.25f, 1.25f}},
    {OP_DOT4, kA, {2.f, 0.f, -1.5f, 0.5f}, kOnes, kOnes, {3.25f, 3.25f, 3.25f, 3.25f}},
    {OP_CROSS3, {1.f, 0.f, 0.f, 7.f}, {0.f, 1.f, 0.f, 7.f}, kOnes, kOnes, {0.f, 0.f, 1.f, 0.f}},
    {OP_LENGTH3, {3.f, 0.f, 4.f, 9.f}, kOnes, kOnes, kOnes, {5.f, 5.f, 5.f, 5.f}},
    {OP_NORMALIZE3, {3.f, 0.f, 4.f, 10.f}, kOnes, kOnes, kOnes, {0.6f, 0.f, 0.8f, 2.f}},
    {OP_POW, {2.f, 9.f, 4.f, 3.f}, {3.f, 0.5f, -1.f, 2.f}, kOnes, kOnes, {8.f, 3.f, 0.25f, 0.f}},
    {OP_ACOS, {1.f, 0.f, -1.f, 5.f}, kOnes, kOnes, kOnes, {0.f, 1.5707964f, 3.1415927f, 0.f}},
    {OP_ASIN, {0.f, 1.f, -0.5f, 5.f}, kOnes, kOnes, kOnes, {0.f, 1.5707964f, -0.5235988f, 0.f}},
    {OP_ATAN, {1.f, 0.f, -1.f, 5.f}, {1.f, -1.f, 0.f, 5.f}, kOnes, kOnes, {0.7853982f, 3.1415927f, -1.5707964f, 0.f}},
    {OP_AVERAGE_XYZ, {1.f, 2.f, 6.f, 100.f}, kOnes, kOnes, kOnes, {3.f, 3.f, 3.f, 3.f}},
    {OP_AVERAGE, kA, kB, kOnes, kOnes, {1.5f, -1.f, -0.5f, 2.f}},
    {OP_MIN, kA, kB, kOnes, kOnes, {1.f, -2.f, -1.5f, 0.f}},
    {OP_MAX, kA, kB, kOnes, kOnes, {2.f, 0.f, 0.5f, 4.f}},
    {OP_FLOOR, {1.5f, -1.5f, 2.f, -0.f}, kOnes, kOnes, kOnes, {1.f, -2.f, 2.f, -0.f}},
    {OP_MOD, {5.5f, -5.5f, 3.f, 1.f}, {2.f, 2.f, 4.f, 0.5f}, kOnes, kOnes, {1.5f, -1.5f, 3.f, 0.f}},
    {OP_ABS, kA, kB, kOnes, kOnes, {1.f, 2.f, 0.5f, 4.f}},
    {OP_SHUFFLE_YZWX, kA, kB, kOnes, kOnes, {-2.f, 0.5f, 4.f, 1.f}},
    {OP_SHUFFLE_ZWXY, kA, kB, kOnes, kOnes, {0.5f, 4.f, 1.f, -2.f}},
    {OP_SHUFFLE_WXYZ, kA, kB, kOnes, kOnes, {4.f, 1.f, -2.f, 0.5f}},
    {OP_MAT_MUL, {1.f, 0.f, 0.f, 9.f}, {0.f, 2.f, 0.f, 9.f}, {1.f, 1.f, 1.f, 9.f}, {3.f, 4.f, 5.f, 9.f}, {3.f, 8.f, 12.f, 0.f}},
    {OP_LOG, {1.f, 2.7182817f, 0.f, 5.f}, kOnes, kOnes, kOnes, {0.f, 1.f, std::log(FLT_EPSILON), 0.f}},
    {LE_OP, {1.f, 9.f, 9.f, 9.f}, {1.f, 0.f, 0.f, 0.f}, kOnes, kOnes, {1.f, 1.f, 1.f, 1.f}},
    {LT_OP, {1.f, 9.f, 9.f, 9.f}, {1.f, 0.f, 0.f, 0.f}, kOnes, kOnes, {0.f, 0.f, 0.f, 1.f}},
    {GE_OP, {0.f, 9.f, 9.f, 9.f}, {1.f, 0.f, 0.f, 0.f}, kOnes, kOnes, {0.f, 0.f, 0.f, 1.f}},
    {GT_OP, {2.f, 0.f, 0.f, 0.f}, {1.f, 9.f, 9.f, 9.f}, kOnes, kOnes, {1.f, 1.f, 1.f, 1.f}},
    {EQ_OP, {2.f, 0.f, 0.f, 0.f}, {2.f, 9.f, 9.f, 9.f}, kOnes, kOnes, {1.f, 1.f, 1.f, 1.f}},
    {NE_OP, {2.f, 0.f, 0.f, 0.f}, {2.f, 9.f, 9.f, 9.f}, kOnes, kOnes, {0.f, 0.f, 0.f, 1.f}},
    {AND_OP, {2.f, 0.f, 0.f, 0.f}, {0.f, 9.f, 9.f, 9.f}, kOnes, kOnes, {0.f, 0.f, 0.f, 1.f}},
    {OR_OP, {2.f, 0.f, 0.f, 0.f}, {0.f, 9.f, 9.f, 9.f}, kOnes, kOnes, {1.f, 1.f, 1.f, 1.f}},
    {TERNARY_OP, {0.f, 1.f, 1.f, 1.f}, kA, kB, kOnes, kB},
    {TERNARY_OP, {-3.f, 0.f, 0.f, 0.f}, kA, kB, kOnes, kA},
    {42, kA, kB, kA, kB, {0.f, 0.f, 0.f, 0.f}},
    {0xFFFFFFFFu, kA, kB, kA, kB, {0.f, 0.f, 0.f, 0.f}},
};

void expectLanes(const float4& got, const float4& want, float eps, uint32_t op)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], eps * std::fmax(1.f, std::fabs(want[i]))) << "op " << op << " lane " << i;
}
} // namespace

TEST(ArithmeticOps, TableOnTheHost)
{
    std::vector<bool> seen(OP_COUNT, false);
    for (const OpCase& c : kCases)
    {
        expectLanes(gm::evalArithmetic(c.op, c.c0, c.c1, c.c2, c.c3), c.expected, 1e-6f, c.op);
        if (c.op < OP_COUNT) seen[c.op] = true;
    }
    for (uint32_t op = 0; op < OP_COUNT; ++op) EXPECT_TRUE(seen[op]) << "no case for op " << op;
}

TEST(ShaderInputs, Defaults)
{
    ShaderInputs s;
    EXPECT_EQ(s.m_outsideIor, 1.f);
    EXPECT_EQ(s.m_isEntering, 1);
    EXPECT_EQ(s.m_normalIsInverted, 0);
    EXPECT_EQ(s.m_ignoringIor, 0);
    EXPECT_EQ(s.m_aoDist, FLT_MAX);
    EXPECT_EQ(s.m_aoInvDist, FLT_MAX);
    s.m_n = {0.f, 0.f, 1.f, -1.f};
    EXPECT_EQ(s.getSide(), -1.f);

    gm::ShaderInputsCL d;
    std::memset(&d, 0xAB, sizeof(d));
    gm::initShaderInputs(&d);
    EXPECT_EQ(d.m_outsideIor, 1.f);
    EXPECT_EQ(d.m_isEntering, 1);
    EXPECT_EQ(d.m_normalIsInverted, 0);
    EXPECT_EQ(d.m_ignoringIor, 0);
    EXPECT_EQ(d.m_shapeIdx, 0u);
    for (uint16_t v : d.m_vtxValues) EXPECT_EQ(v, 0u);
    EXPECT_EQ(d.m_envLookup, 0); // not a point of an environment image
}

namespace
{
// Device entry points over the shared headers: one program, three kernels.
constexpr const char* kParityKernels = R"CL(
__kernel void gmArithmeticTable(__global const float4* operands, __global const uint* ops, __global float4* out, int n)
{
    int i = get_global_id(0);
    if (i < n) out[i] = evalArithmetic(ops[i], operands[4 * i], operands[4 * i + 1], operands[4 * i + 2], operands[4 * i + 3]);
}

__kernel void gmBrdfClasses(__global uint* out)
{
    uint t = get_global_id(0);
    if (t >= 24) return;
    uint b = 0;
    b |= brdfIsDiffuseReflection(t) ? 1u << 0 : 0u;
    b |= brdfIsDiffuseRefraction(t) ? 1u << 1 : 0u;
    b |= brdfIsDiffuse(t) ? 1u << 2 : 0u;
    b |= brdfIsSpecReflection(t) ? 1u << 3 : 0u;
    b |= brdfIsSpecRefraction(t) ? 1u << 4 : 0u;
    b |= brdfIsSpecular(t) ? 1u << 5 : 0u;
    b |= brdfIsGlossyReflection(t) ? 1u << 6 : 0u;
    b |= brdfIsGlossyRefraction(t) ? 1u << 7 : 0u;
    b |= brdfIsGlossy(t) ? 1u << 8 : 0u;
    b |= brdfIsTransparent(t) ? 1u << 9 : 0u;
    b |= brdfIsReflection(t) ? 1u << 10 : 0u;
    b |= brdfIsRefraction(t) ? 1u << 11 : 0u;
    b |= brdfIsTransmission(t) ? 1u << 12 : 0u;
    b |= brdfIsSingular(t) ? 1u << 13 : 0u;
    b |= brdfIsEmissive(t) ? 1u << 14 : 0u;
    out[t] = b;
}

// The record's size and field offsets, then the record after initShaderInputs.
__kernel void gmShaderInputsLayout(__global uint* layout, __global ShaderInputs* record)
{
    ShaderInputs s = *record;
    __private char* base = (__private char*)&s;
    layout[0] = sizeof(ShaderInputs);
    layout[1] = (uint)((__private char*)&s.m_vtxValues - base);
    layout[2] = (uint)((__private char*)&s.m_rayDiffY - base);
    layout[3] = (uint)((__private char*)&s.m_uv - base);
    layout[4] = (uint)((__private char*)&s.m_outsideIor - base);
    layout[5] = (uint)((__private char*)&s.m_uv1 - base);
    layout[6] = (uint)((__private char*)&s.m_isEntering - base);
    layout[7] = (uint)((__private char*)&s.m_aoDist - base);
    layout[8] = (uint)((__private char*)&s.m_shapeIdx - base);
    layout[9] = (uint)((__private char*)&s.m_padd2 - base);
    initShaderInputs(&s);
    *record = s;
}
)CL";

class DeviceParity : public kvntest::ClFixture
{
protected:
    const kvn::Kernel* kernel(const char* name)
    {
        const std::string text =
            ClKernels::program({"ClCompat.h", "MaterialTypes.h", "ArithmeticOps.h", "ShaderInputsCL.h"}) +
            kParityKernels;
        const char* sources[] = {text.c_str()};
        return m_device->getKernel("TarnelTest/MaterialParity", name, nullptr, sources, 1, nullptr, 0, true);
    }

    template <typename T>
    std::vector<T> readBack(kvn::Buffer<T>& buffer, size_t n)
    {
        std::vector<T> host(n);
        m_device->copyD2H(host.data(), &buffer, static_cast<int64_t>(n * sizeof(T)), 0, nullptr);
        m_device->waitForCompletion();
        return host;
    }
};
} // namespace

TEST(EmbeddedSources, SharedHeadersAreEmbeddedAsTheyAreCompiled)
{
    EXPECT_NE(ClKernels::source("ArithmeticOps.h").find("GM_FUNC float4 evalArithmetic("), std::string_view::npos);
    EXPECT_TRUE(ClKernels::source("NoSuchFile.cl").empty());
    EXPECT_THROW(ClKernels::program({"ClCompat.h", "NoSuchFile.cl"}), std::invalid_argument);
}

TEST_F(DeviceParity, ArithmeticTableOnTheDevice)
{
    const kvn::Kernel* k = kernel("gmArithmeticTable");
    ASSERT_NE(k, nullptr);
    const int n = static_cast<int>(std::size(kCases));
    std::vector<float4> operands;
    std::vector<uint32_t> ops;
    for (const OpCase& c : kCases)
    {
        operands.insert(operands.end(), {c.c0, c.c1, c.c2, c.c3});
        ops.push_back(c.op);
    }
    kvn::Buffer<float4> in, out;
    kvn::Buffer<uint32_t> codes;
    in.allocate(m_device.get(), 4 * n);
    codes.allocate(m_device.get(), n);
    out.allocate(m_device.get(), n);
    m_device->copyH2D(&in, operands.data(), static_cast<int64_t>(operands.size() * sizeof(float4)), 0, nullptr);
    m_device->copyH2D(&codes, ops.data(), static_cast<int64_t>(ops.size() * 4), 0, nullptr);

    kvn::Launcher launcher(m_device.get(), k);
    const kvn::BufferInfo buffers[] = {{&in, 0}, {&codes, 0}, {&out, 0}};
    launcher.setBuffers(buffers, 3);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<float4> got = readBack(out, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // The device's transcendental functions may differ by a few ulp.
        expectLanes(got[static_cast<size_t>(i)], kCases[i].expected, 1e-5f, kCases[i].op);
        const float4 host = gm::evalArithmetic(kCases[i].op, kCases[i].c0, kCases[i].c1, kCases[i].c2, kCases[i].c3);
        expectLanes(got[static_cast<size_t>(i)], host, 1e-5f, kCases[i].op);
    }
}

TEST_F(DeviceParity, BrdfClassesAndShaderInputsOnTheDevice)
{
    const kvn::Kernel* classes = kernel("gmBrdfClasses");
    const kvn::Kernel* layoutKernel = kernel("gmShaderInputsLayout");
    ASSERT_NE(classes, nullptr);
    ASSERT_NE(layoutKernel, nullptr);

    kvn::Buffer<uint32_t> bits;
    bits.allocate(m_device.get(), 24);
    kvn::Launcher classLaunch(m_device.get(), classes);
    const kvn::BufferInfo classBuffers[] = {{&bits, 0}};
    classLaunch.setBuffers(classBuffers, 1);
    float ms = 0;
    ASSERT_EQ(classLaunch.launch2D(24, 1, 8, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<uint32_t> got = readBack(bits, 24);
    constexpr uint32_t kHostOnlyPassthrough = 1u << 15;
    for (uint32_t t = 0; t < 24; ++t)
        EXPECT_EQ(got[t], t < 21 ? kBrdfClassTable[t] & ~kHostOnlyPassthrough : 0u) << "closure kind " << t;

    gm::ShaderInputsCL record;
    std::memset(&record, 0xAB, sizeof(record));
    kvn::Buffer<uint32_t> layout;
    kvn::Buffer<gm::ShaderInputsCL> recordBuffer;
    layout.allocate(m_device.get(), 10);
    recordBuffer.allocate(m_device.get(), 1);
    m_device->copyH2D(&recordBuffer, &record, sizeof(record), 0, nullptr);
    kvn::Launcher layoutLaunch(m_device.get(), layoutKernel);
    const kvn::BufferInfo layoutBuffers[] = {{&layout, 0}, {&recordBuffer, 0}};
    layoutLaunch.setBuffers(layoutBuffers, 2);
    ASSERT_EQ(layoutLaunch.launch2D(1, 1, 1, 1, nullptr, ms), CL_SUCCESS);
    const std::vector<uint32_t> offsets = readBack(layout, 10);
    const uint32_t expected[] = {sizeof(gm::ShaderInputsCL),
                                 offsetof(gm::ShaderInputsCL, m_vtxValues),
                                 offsetof(gm::ShaderInputsCL, m_rayDiffY),
                                 offsetof(gm::ShaderInputsCL, m_uv),
                                 offsetof(gm::ShaderInputsCL, m_outsideIor),
                                 offsetof(gm::ShaderInputsCL, m_uv1),
                                 offsetof(gm::ShaderInputsCL, m_isEntering),
                                 offsetof(gm::ShaderInputsCL, m_aoDist),
                                 offsetof(gm::ShaderInputsCL, m_shapeIdx),
                                 offsetof(gm::ShaderInputsCL, m_padd2)};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(offsets[i], expected[i]) << "layout entry " << i;

    const std::vector<gm::ShaderInputsCL> after = readBack(recordBuffer, 1);
    gm::ShaderInputsCL want = record;
    gm::initShaderInputs(&want);
    EXPECT_EQ(std::memcmp(&after[0], &want, sizeof(want)), 0);
}
