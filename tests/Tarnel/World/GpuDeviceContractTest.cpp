// The records and helpers the path tracer's stage programs share: the
// named sources build together on the device, the device lays the records
// out as the host does, the constant blocks arrive as the host writes them,
// the lighting-AOV routing follows its table, and pixel adds from many
// work-items sum up.
#include "ClKernels/Aov.h"
#include "ClKernels/Brdf.h"
#include "ClKernels/GraphMaterialDescCmp.h"
#include "ClKernels/GpuData.h"
#include "ClKernels/KernelSources.h"
#include "ClKernels/RayTraceWorldGpuKernels_Data.h"
#include "ClKernels/RayTraceWorldGpuKernels_Funcs.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
using KS = ClKernels::KernelSourceName;

// The shared part of the stage programs, in the order the first-hit program
// names them (the sources of other owners left out), then a test kernel.
std::string dcProgram(const char* kernels)
{
    // The texts are joined into one translation unit in this order, so a source has to come after
    // the ones whose types, macros and functions it uses.
    const KS names[] = {KS::Math, KS::Aabb, KS::InplaceBvh, KS::Random, KS::Types, KS::Material, KS::GpuData,
                        KS::MaterialSystemDefault, KS::MaterialSystemDefaultFuncs, KS::RayTraceWorldGpuKernels_Data,
                        KS::Camera, KS::Brdf, KS::Scene, KS::Pixel, KS::Aov, KS::RayTraceWorldGpuKernels_Funcs,
                        KS::NormalMap, KS::SoaUtils};
    std::string text;
    for (const KS name : names)
    {
        const auto texts = ClKernels::kernelSourceTexts(name);
        // The check does not stop the loop, so a single run names each absent source. The text is
        // built once per process, so only the first test to ask for a kernel reports it.
        EXPECT_FALSE(texts.empty()) << ClKernels::kernelSourceName(name) << " is not present";
        // The added newline keeps the last line of one text from running into the first line of
        // the next, which would break a preprocessor directive there.
        for (const char* t : texts) text += std::string(t) + "\n";
    }
    return text + kernels;
}

// DC_OFS stands in for offsetof: it subtracts the address of a local record from that of its
// field, which is why dcLayout declares one dcRecord_ variable for each type it measures. The
// values carry no labels, so the order of the writes in dcLayout and dcConstants is the contract
// with the host lists they are compared with.
constexpr const char* kDcKernels = R"CL(
#define DC_OFS(T, f) ((uint)((__private char*)&dcRecord_##T.f - (__private char*)&dcRecord_##T))
__kernel void dcLayout(__global uint* out)
{
    PathDepth dcRecord_PathDepth;
    PathFlags dcRecord_PathFlags;
    BrdfEvalConstants dcRecord_BrdfEvalConstants;
    IcConsts dcRecord_IcConsts;
    IBLSetMatIdx dcRecord_IBLSetMatIdx;
    Options dcRecord_Options;
    HitNormal dcRecord_HitNormal;
    uint k = 0;
    out[k++] = sizeof(PathDepth);
    out[k++] = DC_OFS(PathDepth, m_nonTransparent);
    out[k++] = DC_OFS(PathDepth, m_prevTransparentDistance);
    out[k++] = sizeof(PathFlags);
    out[k++] = DC_OFS(PathFlags, m_depth);
    out[k++] = DC_OFS(PathFlags, m_volumeIdx);
    out[k++] = DC_OFS(PathFlags, m_prevPdf);
    out[k++] = DC_OFS(PathFlags, m_rayType);
    out[k++] = DC_OFS(PathFlags, m_sampledBrdfType);
    out[k++] = DC_OFS(PathFlags, m_firstHitBrdfType);
    out[k++] = sizeof(MaterialStackData);
    out[k++] = sizeof(BrdfEvalConstants);
    out[k++] = DC_OFS(BrdfEvalConstants, m_normalFlip);
    out[k++] = DC_OFS(BrdfEvalConstants, m_rayEpsilon);
    out[k++] = DC_OFS(BrdfEvalConstants, m_lightCount);
    out[k++] = DC_OFS(BrdfEvalConstants, m_worldExtent);
    out[k++] = DC_OFS(BrdfEvalConstants, m_rrDepth);
    out[k++] = DC_OFS(BrdfEvalConstants, m_pdfThreshold);
    out[k++] = DC_OFS(BrdfEvalConstants, m_worldVolumeShader);
    out[k++] = sizeof(IcConsts);
    out[k++] = DC_OFS(IcConsts, m_radianceMax);
    out[k++] = DC_OFS(IcConsts, m_onlyIndirect);
    out[k++] = sizeof(IBLSetMatIdx);
    out[k++] = DC_OFS(IBLSetMatIdx, m_transparency);
    out[k++] = sizeof(Options);
    out[k++] = DC_OFS(Options, m_radianceMax);
    out[k++] = DC_OFS(Options, m_onlyIndirect);
    out[k++] = sizeof(Ray);
    out[k++] = sizeof(Hit);
    out[k++] = sizeof(HitNormal);
    out[k++] = DC_OFS(HitNormal, m_vtxValues);
    out[k++] = sizeof(GraphMaterialDescCmp);
}

// The constant blocks by value, echoed as words.
__kernel void dcConstants(__global uint* out, BrdfEvalConstants b, IcConsts ic, IBLSetMatIdx ibl, Options o)
{
    uint k = 0;
    out[k++] = b.m_randParam.w;
    out[k++] = (uint)b.m_normalFlip.y;
    out[k++] = as_uint(b.m_rayEpsilon);
    out[k++] = (uint)b.m_rrDepth;
    out[k++] = b.m_worldVolumeShader;
    out[k++] = as_uint(ic.m_radianceMax);
    out[k++] = ic.m_onlyIndirect;
    out[k++] = (uint)ibl.m_background;
    out[k++] = (uint)ibl.m_transparency;
    out[k++] = o.m_randParam.x;
    out[k++] = as_uint(o.m_pdfThreshold);
    out[k++] = o.m_onlyIndirect;
}

// The routing mask of every (type, depth, group, volume) case, and the ray
// visibility mask of every (depth, type).
__kernel void dcTables(__global uint* route, __global uint* visibility)
{
    const int i = get_global_id(0);
    if (i >= 256 * 2 * 6 * 2) return;
    const uint type = (uint)(i & 255);
    const int depth = (i >> 8) & 1;
    const int group = ((i >> 9) % 6) - 1;
    const bool volume = (i / (256 * 2 * 6)) != 0;
    route[i] = aovLightingRoute(type, depth, group, volume);
    if (i < 512) visibility[i] = brdfRayVisibilityMask((uint)depth, type);
}

// Every work-item adds (1, 2, 0.5, 0.25) to pixel i % 4 of the frame buffer
// and of a half4 AOV.
__kernel void dcPixelAdds(__global float4* fb, __global half* aov, int n)
{
    const int i = get_global_id(0);
    if (i >= n) return;
    const float4 c = (float4)(1.f, 2.f, 0.5f, 0.25f);
    Pixel_add(fb, (uint)(i % 4), c);
    Pixel_addHalf4(aov, (uint)(i % 4), c);
}

// Work-item p adds its m contributions adds[p * m + k] to pixel p of the
// frame buffer and of a half4 AOV, in order.
__kernel void dcPixelAddList(__global float4* fb, __global half* aov, __global const float4* adds, int m)
{
    const uint p = get_global_id(0);
    for (int k = 0; k < m; ++k)
    {
        Pixel_add(fb, p, adds[p * m + k]);
        Pixel_addHalf4(aov, p, adds[p * m + k]);
    }
}
)CL";

using GpuDeviceContract = kvntest::ClFixture;

// Builds the shared program and returns one of its kernels; the tests check the result for null
// before launching. Only AOVs 16 and 27 are defined here, yet the expected routes also hold others
// such as 19 and 23, so the routing mask must not depend on which AOV defines are present.
const kvn::Kernel* dcKernel(kvn::Device* device, const char* name)
{
    // Static, so the sources are joined on the first call only, and the pointer handed to
    // getKernel stays valid after this function returns.
    static const std::string text = dcProgram(kDcKernels);
    const char* sources[] = {text.c_str()};
    return device->getKernel("TarnelTest/DeviceContract", name, "-D AOV_DIRECT_ILLUMINATION=16 -D AOV_LIGHT_GROUP2=27",
                             sources, 1, nullptr, 0, true);
}

// One work-item writes the device's sizes and field offsets, and the host compares them with its
// own. Records are copied between the two as raw bytes, so a difference in padding or alignment
// would shift fields without any error.
TEST_F(GpuDeviceContract, RecordsHaveTheHostLayout)
{
    const kvn::Kernel* kernel = dcKernel(m_device.get(), "dcLayout");
    ASSERT_NE(kernel, nullptr);
    using gm::BrdfEvalConstants;
    using gm::IBLSetMatIdx;
    using gm::IcConsts;
    using gm::PathDepth;
    using gm::PathFlags;
    // These 32 entries pair by position with the writes in dcLayout. A field added here needs its
    // write at the same place in the kernel, and the reverse, because the buffer below is sized
    // from this list.
    const std::vector<uint32_t> want = {
        sizeof(PathDepth),
        offsetof(PathDepth, m_nonTransparent),
        offsetof(PathDepth, m_prevTransparentDistance),
        sizeof(PathFlags),
        offsetof(PathFlags, m_depth),
        offsetof(PathFlags, m_volumeIdx),
        offsetof(PathFlags, m_prevPdf),
        offsetof(PathFlags, m_rayType),
        offsetof(PathFlags, m_sampledBrdfType),
        offsetof(PathFlags, m_firstHitBrdfType),
        sizeof(MaterialStackData),
        sizeof(BrdfEvalConstants),
        offsetof(BrdfEvalConstants, m_normalFlip),
        offsetof(BrdfEvalConstants, m_rayEpsilon),
        offsetof(BrdfEvalConstants, m_lightCount),
        offsetof(BrdfEvalConstants, m_worldExtent),
        offsetof(BrdfEvalConstants, m_rrDepth),
        offsetof(BrdfEvalConstants, m_pdfThreshold),
        offsetof(BrdfEvalConstants, m_worldVolumeShader),
        sizeof(IcConsts),
        offsetof(IcConsts, m_radianceMax),
        offsetof(IcConsts, m_onlyIndirect),
        sizeof(IBLSetMatIdx),
        offsetof(IBLSetMatIdx, m_transparency),
        sizeof(gm::Options),
        offsetof(gm::Options, m_radianceMax),
        offsetof(gm::Options, m_onlyIndirect),
        sizeof(Ray),
        sizeof(Hit),
        sizeof(HitNormal),
        offsetof(HitNormal, m_vtxValues),
        sizeof(gm::GraphMaterialDescCmp)};
    kvn::Buffer<uint32_t> out;
    out.allocate(m_device.get(), static_cast<int64_t>(want.size()));
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&out, 0}};
    launcher.setBuffers(buffers, 1);
    float ms = 0;
    // A single work-item is enough, and more would repeat the same writes, since the kernel does
    // not use its global id.
    ASSERT_EQ(launcher.launch2D(1, 1, 1, 1, nullptr, ms), CL_SUCCESS);
    std::vector<uint32_t> got(want.size());
    m_device->copyD2H(got.data(), &out, static_cast<int64_t>(got.size() * 4), 0, nullptr);
    // The wait comes before the comparison, so that got is read only once the copy into it has
    // finished.
    m_device->waitForCompletion();
    EXPECT_EQ(got, want);
}

// Passes the four blocks by value and has the kernel echo chosen fields as words. It complements
// the layout test: here the argument passing itself has to keep the bytes and the order of the
// blocks.
TEST_F(GpuDeviceContract, ConstantBlocksArriveAsTheHostWritesThem)
{
    const kvn::Kernel* kernel = dcKernel(m_device.get(), "dcConstants");
    ASSERT_NE(kernel, nullptr);
    // The braces zero the fields not set below. Those that are echoed mostly get values of their
    // own, so a field read from a wrong offset shows up as a wrong word rather than passing by
    // chance.
    gm::BrdfEvalConstants b{};
    b.m_randParam = {1, 2, 3, 44};
    b.m_normalFlip = {5, -6};
    b.m_rayEpsilon = 0.125f;
    b.m_rrDepth = -1;
    b.m_worldVolumeShader = 0xFFFFFFFFu;
    gm::IcConsts ic{};
    ic.m_radianceMax = 7.5f;
    ic.m_onlyIndirect = 1;
    // The echoed members are the first, 9, and the fifth, 13. The -1 entries between them would
    // show as 0xFFFFFFFF if the device read a neighbour instead.
    const gm::IBLSetMatIdx ibl = {9, -1, -1, -1, 13};
    gm::Options o{};
    o.m_randParam = {21, 0, 0, 0};
    o.m_pdfThreshold = 0.005f;
    o.m_onlyIndirect = 1;

    kvn::Buffer<uint32_t> out;
    out.allocate(m_device.get(), 12);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&out, 0}};
    launcher.setBuffers(buffers, 1);
    // Constants bind in call order after the buffer, so these calls must follow the kernel's
    // parameter order: b, ic, ibl, o.
    launcher.setConst(b);
    launcher.setConst(ic);
    launcher.setConst(ibl);
    launcher.setConst(o);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(1, 1, 1, 1, nullptr, ms), CL_SUCCESS);
    std::vector<uint32_t> got(12);
    m_device->copyD2H(got.data(), &out, 48, 0, nullptr);
    m_device->waitForCompletion();
    // The host counterpart of as_uint. Comparing bit patterns lets 0.005f, which has no exact
    // binary form, be checked for equality, as no arithmetic touches it on the way.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // In the order dcConstants writes them. Negative integers are expected in their wrapped form,
    // so -6 becomes 0xFFFFFFFA on both sides.
    const std::vector<uint32_t> want = {44u, uint32_t(-6), bits(0.125f), uint32_t(-1), 0xFFFFFFFFu, bits(7.5f), 1u,
                                        9u,  13u,          21u,          bits(0.005f), 1u};
    EXPECT_EQ(got, want);
}

// Independent statement of the routing table: the AOVs a contribution
// reaches by first-hit closure class, depth, light group and volume flag.
uint32_t dcExpectedRoute(uint32_t type, int depth, int group, bool volume)
{
    // The three classes share no type, so at most one of them applies. A type in none of them,
    // such as 0 or 9, reaches only the direct or indirect AOV and its light group.
    const bool diffuseReflection = type == 1 || type == 8;
    const bool reflection = type == 3 || type == 2 || type == 10 || type == 11 || type == 18 || type == 20;
    const bool refraction = type == 17 || type == 4 || type == 14 || type == 19;
    // Depths below 1 count as direct, so -1 routes like 0, and 1 routes like 5.
    std::vector<int> aovs = {depth < 1 ? 16 : 18};
    if (diffuseReflection) aovs.push_back(depth < 1 ? 19 : 21);
    if (reflection) aovs.push_back(depth < 1 ? 20 : 22);
    if (refraction) aovs.push_back(23);
    // Type 16 reaches AOV 24 with or without the volume flag; a refraction type reaches it only
    // with the flag, and then in addition to AOV 23.
    if (type == 16 || (volume && refraction)) aovs.push_back(24);
    // Groups outside 0 to 3 add no bit, which the callers probe with -1 and 4.
    if (group >= 0 && group <= 3) aovs.push_back(25 + group);
    uint32_t m = 0;
    // For example type 17 at depth 1, group 2, with the volume flag gives AOVs 18, 23, 24 and 27,
    // which is the mask 0x9840000.
    for (const int a : aovs) m |= 1u << a;
    return m;
}

// Independent statement of the visibility table. Its classes are not those of the routing: type 17
// is grouped with the diffuse types 1 and 8 here but counts as refraction there, and type 9 has a
// bit of its own here but no routing class.
uint32_t dcExpectedVisibility(int depth, uint32_t type)
{
    // At depth 0 the closure type is ignored, so the switch below applies only to deeper rays.
    if (depth == 0) return 1u << 1;
    switch (type)
    {
    case 1: case 8: case 17: return 1u << 11;
    case 3: return 1u << 8;
    case 4: return 1u << 9;
    case 9: return 1u << 10;
    case 2: case 10: case 11: case 18: case 20: return 1u << 12;
    case 14: case 19: return 1u << 13;
    // A type without a kind of its own carries all 16 bits, so it meets any shape that has at
    // least one visibility bit set.
    default: return 0xFFFFu;
    }
}

TEST(GpuDeviceContractHost, LightingRouteAndRayVisibilityFollowTheirTables)
{
    // Covers more than the device run does: depths -1 and 5 are tried here only, while dcTables
    // can encode just 0 and 1.
    for (uint32_t type = 0; type < 256; ++type)
        for (const int depth : {-1, 0, 1, 5})
            for (int group = -1; group <= 4; ++group)
                for (const bool volume : {false, true})
                    ASSERT_EQ(gm::aovLightingRoute(type, depth, group, volume),
                              dcExpectedRoute(type, depth, group, volume))
                        << "type " << type << " depth " << depth << " group " << group << " volume " << volume;
    for (uint32_t type = 0; type < 256; ++type)
        for (const uint32_t depth : {0u, 1u, 7u})
            ASSERT_EQ(gm::brdfRayVisibilityMask(depth, type), dcExpectedVisibility(int(depth), type)) << type;
}

// A shape drops a path ray exactly when some mask a path ray can carry
// misses it while the all-kinds mask of an unmasked cast hits it: then, and
// only then, the casts need the per-ray masks.
TEST(GpuDeviceContractHost, ShapesThatDropPathRaysAreThoseSomeMaskMisses)
{
    // Collects the masks from the function under test, whose values the test above checks. Depth 1
    // stands for all deeper rays, as the table separates only zero from the rest. Repeated masks
    // are harmless, since the loop below only asks whether some mask misses.
    std::vector<uint32_t> masks;
    for (uint32_t type = 0; type < 256; ++type)
        for (const uint32_t depth : {0u, 1u})
            masks.push_back(gm::brdfRayVisibilityMask(depth, type));
    for (uint32_t flags = 0; flags < 0x10000u; ++flags)
    {
        bool missed = false;
        for (const uint32_t mask : masks) missed = missed || (flags & mask) == 0u;
        // Flags 0 give false, because even the unmasked cast misses such a shape. Flags 0x0002
        // give true: depth 0 rays hit, but a mask of bit 11 misses. Flags 0x3F02 give false, as
        // they hold bit 1 and bits 8 to 13 and so meet each mask in the table.
        const bool expected = (flags & 0xFFFFu) != 0u && missed;
        // The bits above the visibility word (catchers and the like) change nothing.
        for (const uint32_t high : {0u, 0x30000u})
            ASSERT_EQ(gm::brdfShapeDropsPathRays(flags | high), expected) << std::hex << flags << " " << high;
    }
}

TEST_F(GpuDeviceContract, DeviceTablesMatchTheHostBuild)
{
    const kvn::Kernel* kernel = dcKernel(m_device.get(), "dcTables");
    ASSERT_NE(kernel, nullptr);
    // Index i packs a case as type + 256 * depth + 512 * (group + 1) + 3072 * volume, which makes
    // 6144 cases. For example 4881 = 17 + 256 + 1536 + 3072 is type 17, depth 1, group 2, with the
    // volume flag.
    const int n = 256 * 2 * 6 * 2;
    kvn::Buffer<uint32_t> route, visibility;
    route.allocate(m_device.get(), n);
    // Visibility depends on type and depth alone, so the first 512 indices cover it, and the
    // kernel writes nothing beyond them.
    visibility.allocate(m_device.get(), 512);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&route, 0}, {&visibility, 0}};
    launcher.setBuffers(buffers, 2);
    float ms = 0;
    // The global size of 6144 is a multiple of the work-group size 64, so it fits without padding.
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<uint32_t> gotRoute(n), gotVisibility(512);
    m_device->copyD2H(gotRoute.data(), &route, n * 4, 0, nullptr);
    m_device->copyD2H(gotVisibility.data(), &visibility, 512 * 4, 0, nullptr);
    m_device->waitForCompletion();
    for (int i = 0; i < n; ++i)
    {
        // This decoding must stay the same as the one in dcTables; if only one side changes, the
        // comparison pairs different cases.
        const uint32_t type = uint32_t(i & 255);
        const int depth = (i >> 8) & 1;
        const int group = ((i >> 9) % 6) - 1;
        const bool volume = i / (256 * 2 * 6) != 0;
        ASSERT_EQ(gotRoute[size_t(i)], dcExpectedRoute(type, depth, group, volume)) << i;
        if (i < 512)
        {
            ASSERT_EQ(gotVisibility[size_t(i)], dcExpectedVisibility(depth, type)) << i;
        }
    }
}

TEST_F(GpuDeviceContract, PixelAddsFromManyWorkItemsAllCount)
{
    const kvn::Kernel* kernel = dcKernel(m_device.get(), "dcPixelAdds");
    ASSERT_NE(kernel, nullptr);
    const int n = 4 * 256; // 256 adds per pixel: exact in float and in half
    kvn::Buffer<float4> fb;
    kvn::Buffer<uint16_t> aov;
    fb.allocate(m_device.get(), 4);
    // Four halves for each of the four pixels. The byte counts of the copies follow from that: 4 *
    // 16 = 64 for the frame buffer and 16 * 2 = 32 for the halves.
    aov.allocate(m_device.get(), 16);
    const std::vector<float4> zeros(4, float4{0, 0, 0, 0});
    const std::vector<uint16_t> halfZeros(16, 0);
    // Both targets have to be cleared first, because the kernel adds to what is already there.
    m_device->copyH2D(&fb, zeros.data(), 64, 0, nullptr);
    m_device->copyH2D(&aov, halfZeros.data(), 32, 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&fb, 0}, {&aov, 0}};
    launcher.setBuffers(buffers, 2);
    launcher.setConst(n);
    float ms = 0;
    // Neighbouring work-items hit different pixels, but each group of 64 holds 16 adds to the same
    // pixel and all 16 groups share the four pixels, so adds compete both within a group and
    // between groups.
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float4> got(4);
    std::vector<uint16_t> gotHalves(16);
    m_device->copyD2H(got.data(), &fb, 64, 0, nullptr);
    m_device->copyD2H(gotHalves.data(), &aov, 32, 0, nullptr);
    m_device->waitForCompletion();
    for (int p = 0; p < 4; ++p)
    {
        // Each pixel gets 256 adds of (1, 2, 0.5, 0.25). The partial sums are exact, so the order
        // of the adds cannot change the result, and an update lost to a race shows as a smaller
        // number.
        EXPECT_EQ(got[size_t(p)].x, 256.f);
        EXPECT_EQ(got[size_t(p)].y, 512.f);
        EXPECT_EQ(got[size_t(p)].z, 128.f);
        EXPECT_EQ(got[size_t(p)].w, 64.f);
        // 256, 512, 128, 64 as halves.
        EXPECT_EQ(gotHalves[size_t(4 * p + 0)], 0x5C00u);
        EXPECT_EQ(gotHalves[size_t(4 * p + 1)], 0x6000u);
        EXPECT_EQ(gotHalves[size_t(4 * p + 2)], 0x5800u);
        EXPECT_EQ(gotHalves[size_t(4 * p + 3)], 0x5400u);
    }
}

// A half AOV pixel holds what the CPU world's float sums hold, as near as a
// half can: a contribution that is not finite is dropped (the frame buffer
// drops it too), and a sum beyond the half range stays at the largest
// finite half instead of turning infinite.
TEST_F(GpuDeviceContract, HalfAovAddsStayFinite)
{
    const kvn::Kernel* kernel = dcKernel(m_device.get(), "dcPixelAddList");
    ASSERT_NE(kernel, nullptr);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float4 adds[2];
        // The fourth lane is the sum of the weights, so it tells whether the weight of a
        // contribution counted even when its colour did not.
        float4 aov; // as the halves read back
    };
    // Colour and weight are dropped separately: one bad colour lane discards all three, yet the
    // weight still counts, giving w = 2, while an infinite weight leaves the colours summed to (2,
    // 4, 6) and w at 1. The limit applies after each add, so 70000 is held at 65504 and adding
    // -480 then gives 65024.
    const Case cases[] = {
        {"a NaN colour", {{nan, 1.f, 1.f, 1.f}, {1.f, 2.f, 3.f, 1.f}}, {1.f, 2.f, 3.f, 2.f}},
        {"an infinite colour", {{1.f, inf, 1.f, 1.f}, {1.f, 2.f, 3.f, 1.f}}, {1.f, 2.f, 3.f, 2.f}},
        {"an infinite weight", {{1.f, 2.f, 3.f, inf}, {1.f, 2.f, 3.f, 1.f}}, {2.f, 4.f, 6.f, 1.f}},
        {"one colour beyond the half range", {{1e6f, -1e6f, 0.f, 1.f}, {0.f, 0.f, 0.f, 0.f}}, {65504.f, -65504.f, 0.f, 1.f}},
        {"a sum beyond the half range", {{60000.f, -60000.f, 1.f, 1.f}, {60000.f, -60000.f, 1.f, 1.f}},
         {65504.f, -65504.f, 2.f, 2.f}},
        {"back inside after the limit", {{70000.f, 0.f, 0.f, 0.f}, {-480.f, 0.f, 0.f, 0.f}}, {65024.f, 0.f, 0.f, 0.f}},
    };
    constexpr int kCases = int(sizeof(cases) / sizeof(cases[0]));
    std::vector<float4> adds;
    // Flattens the pairs so that contribution k of case p lies at p * 2 + k, which is how
    // dcPixelAddList indexes with m = 2.
    for (const Case& c : cases) adds.insert(adds.end(), std::begin(c.adds), std::end(c.adds));
    kvn::Buffer<float4> fb, list;
    kvn::Buffer<uint16_t> aov;
    fb.allocate(m_device.get(), kCases);
    list.allocate(m_device.get(), adds.size());
    aov.allocate(m_device.get(), 4 * kCases);
    const std::vector<float4> zeros(kCases, float4{0, 0, 0, 0});
    const std::vector<uint16_t> halfZeros(4 * kCases, 0);
    m_device->copyH2D(&fb, zeros.data(), 16 * kCases, 0, nullptr);
    m_device->copyH2D(&aov, halfZeros.data(), 8 * kCases, 0, nullptr);
    m_device->copyH2D(&list, adds.data(), 16 * adds.size(), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&fb, 0}, {&aov, 0}, {&list, 0}};
    launcher.setBuffers(buffers, 3);
    // The number of adds per pixel, which must equal the length of Case::adds.
    launcher.setConst(2);
    float ms = 0;
    // One work-item per case keeps its two adds in order, which the last case relies on: with -480
    // first, the sum would be 69520 and end at 65504 instead of 65024. The work-group size is 1
    // because the number of cases is not a multiple of a larger group such as 64.
    ASSERT_EQ(launcher.launch2D(kCases, 1, 1, 1, nullptr, ms), CL_SUCCESS);
    std::vector<uint16_t> got(4 * kCases);
    m_device->copyD2H(got.data(), &aov, 8 * kCases, 0, nullptr);
    m_device->waitForCompletion();
    for (int i = 0; i < kCases; ++i)
    {
        const float expected[4] = {cases[i].aov.x, cases[i].aov.y, cases[i].aov.z, cases[i].aov.w};
        for (int k = 0; k < 4; ++k)
        {
            half h;
            // Takes the stored 16 bits as a half without converting them. Widening a half to float
            // is exact, so the comparison can ask for equality, and a NaN in the result fails it.
            h.setBits(got[size_t(4 * i + k)]);
            EXPECT_EQ(float(h), expected[k]) << cases[i].what << ", component " << k;
        }
    }
}

// Host build of the work-data access on a structure-of-arrays image: the
// path records land where the header puts them, and the cleared state.
TEST(GpuDeviceContractHost, PathDataAccessFollowsTheHeader)
{
    // More than one path is needed to tell the arrays apart: each starts at its size prefix times
    // n, so a wrong prefix or count moves the computed address.
    const uint32_t n = 5;
    const uint32_t sizes[] = {16, 8, 8, 16, 16, 64};
    // Eight header words, 32 bytes, followed by 128 bytes per path, the sum of the six record
    // sizes. With n = 5 that is 168 words.
    std::vector<uint32_t> words(8 + (128 * n) / 4, 0);
    words[0] = gm::soaPackWord(32, n);
    uint32_t prefix = 0;
    for (uint32_t a = 0; a < 6; ++a)
    {
        // Each word packs the record size with the sum of the sizes before it, so the prefixes run
        // 0, 16, 24, 32, 48, 64. Record i of an array then lies at 32 + prefix * n + size * i.
        words[1 + a] = gm::soaPackWord(sizes[a], prefix);
        prefix += sizes[a];
    }
    char* pd = reinterpret_cast<char*>(words.data());
    *gm::GpuData_pathFlagsPtr(pd, 3) = gm::GpuData_clearedPathFlags();
    // Array 3 has prefix 32 and size 16, so the flags of path 3 are at byte 32 + 160 + 48 = 240.
    // The address is worked out by hand to check the accessor against the layout and not against
    // itself.
    const char* flags = pd + 32 + 32 * n + 16 * 3;
    gm::PathFlags f;
    std::memcpy(&f, flags, sizeof f);
    EXPECT_EQ(f.m_flags, 0);
    // The image started as zeros, so the non-zero fields show that the cleared record really
    // landed at this address; a zero m_flags alone would not.
    EXPECT_EQ(f.m_volumeIdx, 0xFFFFFFFFu);
    EXPECT_EQ(f.m_prevPdf, 1.f);
    EXPECT_EQ(f.m_rayType, 0xFF);
    EXPECT_EQ(f.m_sampledBrdfType, 0xFF);
    EXPECT_EQ(f.m_firstHitBrdfType, 0xFF);
    // Only addresses are compared here: byte 32 + 320 + 128 = 480 for the material stack of path
    // 2, and 32 + 240 + 64 = 336 for the previous normal of path 4.
    EXPECT_EQ(reinterpret_cast<char*>(gm::GpuData_materialStackPtr(pd, 2)), pd + 32 + 64 * n + 64 * 2);
    EXPECT_EQ(reinterpret_cast<char*>(gm::GpuData_prevNormalPtr(pd, 4)), pd + 32 + 48 * n + 16 * 4);
}

TEST(GpuDeviceContractHost, CosineSamplesStayInTheHemisphereWithTheirDensity)
{
    // Unit vectors, as the checks below require: both directions of the z axis, a tilted one, and
    // one lying in the plane z = 0.
    const float4 normals[] = {{0, 0, 1, 0}, {0, 0, -1, 0}, {0.6f, 0, 0.8f, 0}, {0, -1, 0, 0}};
    for (const float4 n : normals)
    {
        float4 t, b;
        gm::Funcs_orthonormalBasis(n, &t, &b);
        EXPECT_NEAR(gm::Funcs_dot3(t, n), 0.f, 1e-6f);
        EXPECT_NEAR(gm::Funcs_dot3(b, n), 0.f, 1e-6f);
        EXPECT_NEAR(gm::Funcs_dot3(t, b), 0.f, 1e-6f);
        EXPECT_NEAR(gm::Funcs_dot3(t, t), 1.f, 1e-5f);
        for (const float u0 : {0.f, 0.3f, 0.99f})
            for (const float u1 : {0.f, 0.5f, 0.9f})
            {
                const float4 d = gm::Funcs_sampleCosine(n, u0, u1);
                const float c = gm::Funcs_dot3(d, n);
                // The direction has unit length in x, y and z only, since its w lane carries the
                // density; the dot product therefore has to leave w out.
                EXPECT_NEAR(gm::Funcs_dot3(d, d), 1.f, 1e-5f);
                // The small tolerance admits a direction that rounding puts just below the surface
                // plane when it lies almost in it.
                EXPECT_GE(c, -1e-6f);
                // The density of cosine-weighted sampling is the cosine over pi, so a sample along
                // the normal has about 0.318 and one at the horizon about 0.
                EXPECT_NEAR(d.w, c / 3.14159265f, 1e-5f);
            }
    }
}
} // namespace
