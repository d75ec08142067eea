// The shared kernel records: their layouts as the device compiler sees them
// against the host build, and the record functions of both builds.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Every size and offset the probe compares: the host expression, and the
// device's spelling where the field name differs.
#define TNN_LAYOUT_ENTRIES(X)                                                                                    \
    X(sizeof(XformNodeHeader)) X(offsetof(XformNodeHeader, m_translation)) X(offsetof(XformNodeHeader, m_scale1)) \
    X(offsetof(XformNodeHeader, m_visibility)) X(offsetof(XformNodeHeader, m_transmissionx))                    \
    X(offsetof(XformNodeHeader, m_uid)) X(offsetof(XformNodeHeader, u))                                          \
    X(offsetof(XformNodeHeader, u.m_shapeData.m_auxOffset))                                                      \
    X(offsetof(XformNodeHeader, u.m_shapeData.m_uvBufferStride))                                                 \
    X(offsetof(XformNodeHeader, u.m_shapeData.m_padds))                                                          \
    X(offsetof(XformNodeHeader, u.m_curveData.m_strandAttributeExistence))                                       \
    X(offsetof(XformNodeHeader, u.m_lightData.m_intensity)) X(sizeof(CameraDataType))                            \
    X(offsetof(CameraDataType, m_nBlades)) X(offsetof(CameraDataType, m_sensorSize))                             \
    X(offsetof(CameraDataType, m_lensShift)) X(offsetof(CameraDataType, m_cam_translation))                      \
    X(offsetof(CameraDataType, m_cam_quat1)) X(sizeof(TrianglePairNode))                                         \
    X(offsetof(TrianglePairNode, shape_id)) X(offsetof(TrianglePairNode, triangle_id))                           \
    X(sizeof(TextureNodeHeader)) X(offsetof(TextureNodeHeader, m_resLowy))                                       \
    X(offsetof(TextureNodeHeader, m_mipDataOffsets)) X(offsetof(TextureNodeHeader, m_dataOffset))                \
    X(offsetof(TextureNodeHeader, m_padds)) X(sizeof(FaceHeader)) X(offsetof(FaceHeader, m_uvOffset))           \
    X(sizeof(Ray)) X(sizeof(Hit)) X(offsetof(Hit, m_shapeIdx)) X(offsetof(Hit, m_ny)) X(sizeof(HitMin))          \
    X(sizeof(RayCone)) X(offsetof(RayCone, spreadAngle)) X(sizeof(ShaderInputs)) X(offsetof(ShaderInputs, cone)) \
    X(offsetof(ShaderInputs, m_shapeIdx)) X(offsetof(ShaderInputs, m_uv1))                                       \
    X(offsetof(ShaderInputs, m_traverseLoopCount)) X(offsetof(ShaderInputs, m_padd2))                            \
    X(offsetof(ShaderInputs, TN_HOST_NAME(m_materialIdx, m_not_used_on_gpu_materialIdx)))                      \
    X(sizeof(ShaderInputsHot)) X(offsetof(ShaderInputsHot, m_materialIdx)) X(sizeof(ShaderInputsCold))           \
    X(offsetof(ShaderInputsCold, m_uvz)) X(offsetof(ShaderInputsCold, m_uv1x))                                   \
    X(offsetof(ShaderInputsCold, m_bvhCount)) X(sizeof(MaterialBits)) X(offsetof(MaterialBits, u))               \
    X(offsetof(MaterialBits, u.m_uidData.m_options)) X(sizeof(MaterialHeader))                                   \
    X(offsetof(MaterialHeader, m_flags)) X(offsetof(MaterialHeader, m_userId)) X(sizeof(Curve))                  \
    X(offsetof(Curve, m_rs)) X(offsetof(Curve, m_cyR)) X(offsetof(Curve, m_strandid)) X(sizeof(Aabb))            \
    X(offsetof(Aabb, m_min)) X(sizeof(LpePath)) X(offsetof(LpePath, m_throuputx)) X(sizeof(LpePathSet))          \
    X(offsetof(LpePathSet, m_lpePath)) X(sizeof(LpePathData)) X(offsetof(LpePathData, m_localIdx))              \
    X(sizeof(State)) X(sizeof(FiltersAovs)) X(offsetof(FiltersAovs, startIdx)) X(sizeof(PathData))              \
    X(offsetof(PathData, m_rngSeed)) X(offsetof(PathData, m_prevBrdfType)) X(offsetof(PathData, m_prevN))       \
    X(offsetof(PathData, m_brdfSamplingXi)) X(offsetof(PathData, m_accumulation))                               \
    X(offsetof(PathData, m_lightNum)) X(sizeof(ShadowRayData)) X(offsetof(ShadowRayData, m_overMaxDepth))

#define TNN_HOST_VALUE(e) uint32_t(e),
#define TNN_DEVICE_TEXT(e) "    out[i++] = (uint)(" #e ");\n"
#define TNN_NAME_TEXT(e) #e,

const uint32_t kHostLayout[] = {TNN_LAYOUT_ENTRIES(TNN_HOST_VALUE)};
const char* const kLayoutNames[] = {TNN_LAYOUT_ENTRIES(TNN_NAME_TEXT)};
constexpr size_t kLayoutCount = std::size(kHostLayout);

// The texts that declare the records, in program order.
std::vector<const char*> recordTexts()
{
    std::vector<const char*> texts;
    for (const char* name : {"KernelDefines.cl", "KernelConstants.cl", "Math.cl", "Aabb.cl", "Types.cl",
                             "s_Random.cl", "Random.cl", "SoaAccess.cl", "s_Ray.cl", "LpeTypes.cl", "PathState.cl"})
        texts.push_back(ClKernels::source(name));
    return texts;
}

class KernelTypesCl : public kvntest::ClFixture
{
protected:
    std::vector<uint32_t> run(const std::string& kernelText, const char* kernelName, size_t words,
                              const std::vector<uint8_t>& input = {})
    {
        std::vector<const char*> texts = recordTexts();
        texts.push_back(kernelText.c_str());
        const kvn::Kernel* kernel = m_device->getKernel(
            (std::string("KernelTypesProbe/") + kernelName).c_str(), kernelName, "", texts.data(),
            int(texts.size()), nullptr, 0, true);
        EXPECT_NE(kernel, nullptr);
        if (!kernel)
            return {};
        kvn::Buffer<uint32_t> out;
        kvn::Buffer<uint8_t> in;
        out.allocate(m_device.get(), int64_t(words));
        in.allocate(m_device.get(), int64_t(std::max<size_t>(input.size(), 16)));
        if (!input.empty())
            m_device->copyH2D(&in, input.data(), int64_t(input.size()), 0, nullptr);
        kvn::Launcher launcher(m_device.get(), kernel);
        const kvn::BufferInfo buffers[] = {{&out, 0}, {&in, 0}};
        launcher.setBuffers(buffers, 2);
        float ms = 0;
        EXPECT_EQ(launcher.launch2D(1, 1, 1, 1, nullptr, ms), 0);
        std::vector<uint32_t> result(words);
        m_device->copyD2H(result.data(), &out, int64_t(words * 4), 0, nullptr);
        m_device->waitForCompletion();
        return result;
    }
};

TEST_F(KernelTypesCl, DeviceLayoutsEqualTheHostBuild)
{
    std::string text = "#ifndef offsetof\n#define offsetof(t, m) __builtin_offsetof(t, m)\n#endif\n"
                       "__kernel void LayoutProbeKernel(__global uint* out, __global uchar* unused)\n{\n"
                       "    int i = 0;\n";
    text += TNN_LAYOUT_ENTRIES(TNN_DEVICE_TEXT);
    text += "}\n";
    const std::vector<uint32_t> device = run(text, "LayoutProbeKernel", kLayoutCount);
    ASSERT_EQ(device.size(), kLayoutCount);
    for (size_t i = 0; i < kLayoutCount; ++i)
        EXPECT_EQ(device[i], kHostLayout[i]) << kLayoutNames[i];
}

// The published sizes, so that both builds agreeing on a wrong layout fails.
TEST(KernelTypes, RecordSizes)
{
    EXPECT_EQ(sizeof(XformNodeHeader), 176u);
    EXPECT_EQ(sizeof(CameraDataType), 128u);
    EXPECT_EQ(sizeof(TrianglePairNode), 64u);
    EXPECT_EQ(sizeof(TextureNodeHeader), 64u);
    EXPECT_EQ(sizeof(FaceHeader), 16u);
    EXPECT_EQ(sizeof(Ray), 32u);
    EXPECT_EQ(sizeof(Hit), 28u);
    EXPECT_EQ(sizeof(HitMin), 12u);
    EXPECT_EQ(sizeof(RayCone), 16u);
    EXPECT_EQ(sizeof(ShaderInputs), 192u);
    EXPECT_EQ(sizeof(ShaderInputsHot), 40u);
    EXPECT_EQ(sizeof(ShaderInputsCold), 32u);
    EXPECT_EQ(sizeof(MaterialBits), 20u);
    EXPECT_EQ(sizeof(MaterialHeader), 20u);
    EXPECT_EQ(sizeof(Curve), 80u);
    EXPECT_EQ(sizeof(Aabb), 32u);
    // The kinds the host build reads by their kernel names.
    EXPECT_EQ(uint32_t(NODE_LIGHT), 1u);
    EXPECT_EQ(uint32_t(NODE_FRAMEBUFFER), 8u);
    EXPECT_EQ(uint32_t(NODE_OTHERS), 0xffffu);
    EXPECT_EQ(uint32_t(LIGHT_DISK), 9u);
}

float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(KernelTypes, SecondTransformIsAbsentOnlyForAllBitsSet)
{
    EXPECT_FALSE(isSecondTransformSet(float4{fromBits(0xffffffffu), 0, 0, 0}));
    EXPECT_TRUE(isSecondTransformSet(float4{fromBits(0x7fc00001u), 0, 0, 0})); // another NaN
    EXPECT_TRUE(isSecondTransformSet(float4{fromBits(0xffc00000u), 0, 0, 0}));
    EXPECT_TRUE(isSecondTransformSet(float4{0.0f, 0, 0, 0}));
}

TEST(KernelTypes, Transmission)
{
    XformNodeHeader h{};
    EXPECT_FALSE(hasTransmission(&h));
    EXPECT_FALSE(isPerfectTransmission(&h));
    h.m_transmissionx = h.m_transmissiony = h.m_transmissionz = 0xffff;
    EXPECT_TRUE(hasTransmission(&h));
    EXPECT_TRUE(isPerfectTransmission(&h));
    float4 t = getTransmission(&h);
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(t.y, 1.0f);
    EXPECT_EQ(t.z, 1.0f);
    EXPECT_EQ(t.w, 1.0f);
    h.m_transmissiony = 0;
    h.m_flags = XF_ALLOW_IMPLICIT_APPROX;
    EXPECT_FALSE(isPerfectTransmission(&h));
    t = getTransmission(&h);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.w, 0.0f);
}

TEST(KernelTypes, HitWords)
{
    Hit hit;
    HitClear(&hit);
    EXPECT_FALSE(HitHasHit(&hit));
    EXPECT_EQ(hit.m_fraction, 1.0f);
    HitSetShapeIdx(&hit, 0x80000005u);
    EXPECT_EQ(HitGetHitSecondTri(&hit), 0x80000000u);
    EXPECT_EQ(HitGetShapeIdx(&hit), 5u);
    HitSetHitSecondTri(&hit, 0);
    EXPECT_EQ(hit.m_shapeIdx, 5u);
    HitSetHitSecondTri(&hit, 1);
    EXPECT_EQ(hit.m_shapeIdx, 0x80000005u);
    HitSetShapeIdx(&hit, 0xffffffffu);
    EXPECT_EQ(HitGetShapeIdx(&hit), 0x7fffffffu);
    hit.m_bx = 0.25f;
    hit.m_by = 0.5f;
    EXPECT_EQ(HitGetBCrd(&hit).z, 0.25f);
    // The normal round-trips through its two packed floats, below and above
    // the equator of the octahedral map.
    for (const float4 n : {make_float4(0.f, 0.f, 1.f, 0.f), make_float4(0.6f, 0.f, -0.8f, 0.f),
                           make_float4(-0.48f, 0.6f, 0.64f, 0.f)}) {
        HitSetNormal(&hit, n);
        const float4 back = HitGetNormal(&hit);
        const float len = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
        EXPECT_NEAR(back.x / len, n.x, 1e-5f);
        EXPECT_NEAR(back.y / len, n.y, 1e-5f);
        EXPECT_NEAR(back.z / len, n.z, 1e-5f);
    }

    HitMin m;
    HitMinClear(&m);
    EXPECT_FALSE(HitMinHasHit(&m));
    HitMinSetShapeIdx(&m, 0x80000005u);
    HitMinSetHitSecondTri(&m, 0);
    EXPECT_EQ(m.m_shapeIdx, 5u);
}

// A per-face table of a shape: 24 indices, then one byte per face.
std::vector<uint8_t> perFaceTable(const std::vector<uint8_t>& faceBytes)
{
    std::vector<uint8_t> table(MAX_PER_FACE_MATERIALS * 4);
    for (uint32_t i = 0; i < MAX_PER_FACE_MATERIALS; ++i)
    {
        const uint32_t v = 100 + i;
        std::memcpy(&table[4 * i], &v, 4);
    }
    table.insert(table.end(), faceBytes.begin(), faceBytes.end());
    return table;
}

TEST(KernelTypes, PerFaceMaterials)
{
    const std::vector<uint8_t> table = perFaceTable({0xff, 3, 23, 24, 200});
    const struct
    {
        uint32_t m_face, m_expected;
    } cases[] = {{0, 7}, {1, 103}, {2, 123}, {3, 123}, {4, 123}};
    for (const auto& c : cases)
        EXPECT_EQ(getPerFaceMaterialIdx(0x80000007u, table.data(), c.m_face), c.m_expected) << c.m_face;
    EXPECT_EQ(getPerFaceMaterialIdx(9u, table.data(), 1), 9u);
}

// Two blocks of a compressed index buffer: 65 faces, so face 64 opens the
// second block; each block's codes index its own table.
TEST(KernelTypes, CompressedIndexBlocks)
{
    const uint32_t nFaces = 65;
    std::vector<uint8_t> buffer(8);
    std::vector<uint32_t> blockOffsets;
    for (uint32_t block = 0; block < 2; ++block)
    {
        blockOffsets.push_back(uint32_t(buffer.size()));
        std::vector<uint8_t> codes(4 * INDEX_BUFFER_BLOCK_SIZE, 0);
        std::vector<uint32_t> table;
        for (uint32_t f = block * 64; f < std::min(nFaces, block * 64 + 64); ++f)
            for (uint32_t k = 0; k < 4; ++k)
            {
                codes[4 * (f % 64) + k] = uint8_t(table.size());
                table.push_back(1000 * f + k + 7 * block);
            }
        buffer.insert(buffer.end(), codes.begin(), codes.end());
        const size_t at = buffer.size();
        buffer.resize(at + 4 * table.size());
        std::memcpy(&buffer[at], table.data(), 4 * table.size());
    }
    std::memcpy(buffer.data(), blockOffsets.data(), 8);
    EXPECT_EQ(getCompressedIndex(buffer.data(), 0, 0), 0u);
    EXPECT_EQ(getCompressedIndex(buffer.data(), 63, 3), 63003u);
    EXPECT_EQ(getCompressedIndex(buffer.data(), 64, 0), 64007u);
    EXPECT_EQ(getCompressedIndex(buffer.data(), 64, 2), 64009u);
}

TEST(KernelTypes, RayDepthIncrement)
{
    const struct
    {
        uint32_t m_type;
        bool m_thisSurface;
        uint32_t m_expected;
    } cases[] = {
        {NODE_CLOSURE_TRANSPARENT, false, 0x00010000u},
        {NODE_CLOSURE_TRANSPARENT, true, 0x01010000u},
        {NODE_CLOSURE_MICROFACET_REFRACTION, false, 0x01010000u},
        {NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, false, 0x01010000u},
        {NODE_CLOSURE_DIFFUSE_REFRACTION, false, 0x01010000u},
        {NODE_CLOSURE_MICROFACET, false, 0x01000001u},
        {NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, true, 0x01000001u},
        {NODE_CLOSURE_DIFFUSE, false, 0x01000100u},
        {NODE_CLOSURE_DIFFUSE_OREN_NAYAR, false, 0x01000100u},
        {NODE_CLOSURE_EMISSIVE, false, 0x01000000u},
        {NODE_CLOSURE_MICROFACET_BECKMANN, false, 0x01000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RayDepthIncrement(c.m_type, RayDepthReset(), c.m_thisSurface), c.m_expected) << c.m_type;
    const uint32_t word = 0x04030201u;
    EXPECT_EQ(RayDepthGetDepthReflection(word), 1u);
    EXPECT_EQ(RayDepthGetDepthReflectionDiffuse(word), 2u);
    EXPECT_EQ(RayDepthGetDepthTransmission(word), 3u);
    EXPECT_EQ(RayDepthGetNonTransparent(word), 4u);
    // A full counter carries into the next.
    EXPECT_EQ(RayDepthIncrementReflection(0xffu), 0x100u);
}

TEST(KernelTypes, ShadingDataArraysFollowEachOther)
{
    // Header: one word, then five array words; n = 3 elements.
    const uint32_t n = 3;
    const uint32_t sizes[5] = {sizeof(ShaderInputsHot), 8, sizeof(ShaderInputsCold), 16, sizeof(RayCone)};
    std::vector<uint32_t> buffer(1024);
    const uint32_t header = 24;
    buffer[0] = (header << 24) | n;
    uint32_t sum = 0;
    for (int a = 0; a < 5; ++a)
    {
        buffer[1 + a] = (sizes[a] << 24) | sum;
        sum += sizes[a];
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(buffer.data());
    uint64_t expected = header;
    for (uint32_t a = 0; a < 5; ++a)
        for (uint32_t e = 0; e < n; ++e)
        {
            EXPECT_EQ(soaGetPtr(buffer.data(), a, e) - base, int64_t(expected)) << a << " " << e;
            expected += sizes[a];
        }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(SHADINGDATA_BVHCOUNT(buffer.data(), 1)) - base,
              int64_t(header + sizes[0] * n + sizes[1] * n + sizes[2] + 24));
    u32 high = 0, low = 0;
    soaExtract(0xab123456u, &high, &low);
    EXPECT_EQ(high, 0xabu);
    EXPECT_EQ(low, 0x123456u);
    // Large counts: the offset is taken in 64 bits.
    const uint32_t big[2] = {(8u << 24) | 0xffffffu, (16u << 24) | 0xffffffu};
    EXPECT_EQ(soaGetPtr(const_cast<uint32_t*>(big), 0, 0) - reinterpret_cast<const uint8_t*>(big),
              int64_t(8 + uint64_t(0xffffff) * 0xffffff));
}

TEST(KernelTypes, ColdUvAsHalves)
{
    ShaderInputsCold cold{};
    ShaderInputsColdSetUv(&cold, float4{1.0f, 0.5f, -2.0f, 0}, float4{0.0f, 0.25f, 65504.0f, 0});
    EXPECT_EQ(cold.m_uvx, 0x3c00);
    EXPECT_EQ(cold.m_uvy, 0x3800);
    EXPECT_EQ(cold.m_uvz, 0xc000);
    EXPECT_EQ(cold.m_uv1x, 0x0000);
    EXPECT_EQ(cold.m_uv1y, 0x3400);
    EXPECT_EQ(cold.m_uv1z, 0x7bff);
}

// The same record functions compiled for the device give the host's answers.
TEST_F(KernelTypesCl, RecordFunctionsOnTheDevice)
{
    const char* text = R"CL(
__kernel void RecordCasesKernel(__global uint* out, __global uchar* in)
{
    __global XformNodeHeader* h = (__global XformNodeHeader*)in;
    out[0] = isSecondTransformSet((float4)(as_float(0xffffffffu), 0.0f, 0.0f, 0.0f));
    out[1] = isSecondTransformSet((float4)(as_float(0x7fc00001u), 0.0f, 0.0f, 0.0f));
    out[2] = isPerfectTransmission(h);
    out[3] = hasTransmission(h);
    out[4] = as_uint(getTransmission(h).w);
    Hit hit;
    HitClear(&hit);
    HitSetShapeIdx(&hit, 0x80000005u);
    HitSetHitSecondTri(&hit, 0);
    out[5] = hit.m_shapeIdx;
    out[6] = getPerFaceMaterialIdx(0x80000007u, in + 176, 0);
    out[7] = getPerFaceMaterialIdx(0x80000007u, in + 176, 1);
    out[8] = RayDepthIncrement(NODE_CLOSURE_TRANSPARENT, RayDepthReset(), false);
    out[9] = RayDepthIncrement(NODE_CLOSURE_EMISSIVE, RayDepthReset(), false);
    out[10] = NODE_NULL;
    HitSetNormal(&hit, (float4)(0.0f, 0.0f, -1.0f, 0.0f));
    out[11] = HitGetNormal(&hit).z < -0.99999f;
}
)CL";
    XformNodeHeader h{};
    h.m_transmissionx = h.m_transmissiony = h.m_transmissionz = 0xffff;
    std::vector<uint8_t> input(sizeof(h));
    std::memcpy(input.data(), &h, sizeof(h));
    const std::vector<uint8_t> table = perFaceTable({0xff, 3});
    input.insert(input.end(), table.begin(), table.end());
    const std::vector<uint32_t> out = run(text, "RecordCasesKernel", 12, input);
    ASSERT_EQ(out.size(), 12u);
    const uint32_t expected[] = {0, 1, 1, 1, 0x3f800000u, 5, 7, 103, 0x00010000u, 0x01000000u, 0xffffffffu, 1};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}
} // namespace
} // namespace nexttest
