// Media on the OpenCL device (PoCL) against the CPU world: homogeneous
// free-flight and transmittance over a table of segments and random
// numbers, Henyey-Greenstein sampling and evaluation, and grid-volume
// channel lookups through the pooled grid and curve bytes.
#include "ClKernels/EmbeddedSources.h"
#include "ClKernels/SparseGrid.h"
#include "ClKernels/Volume.h"
#include "TarnelTestSupport.h"
#include "World/DeviceRandomAdapter.h"
#include "Math/VectorMath.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"
#include "Volume/RemapFunction.h"
#include "World/cpu/GridMedium.h"
#include "World/cpu/RandomNumberGenRNG.h"
#include "World/cpu/VolumeScatter.h"
#include "World/gpu/DataStreamWriter.h"
#include "World/gpu/GpuSceneLayout.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Tarnel;

namespace
{
// Checks the volume code shared by host and OpenCL device against the CPU tracer's functions in
// RtEmbreePtImpl. Test kernels wrap the shared functions; a table of cases is uploaded, launched
// and read back, and the CPU function then runs on the same inputs with the random numbers in the
// same order. The grid tests first serialise a HeteroVolumeNode into one byte pool and a record of
// offsets, which the shared lookups read. The last test calls the host build of the shared
// tracking code directly and needs no device.
static_assert(sizeof(gm::SparseGridVolume) == sizeof(HeteroVolumeNodeData));

// Hands out a fixed list of numbers.
class VmScriptedRng final : public RandomNumberGenBase
{
public:
    explicit VmScriptedRng(std::vector<float> u) : m_u(std::move(u)) {}
    void next() override {}
    void set(uint2) override {}
    void jump(unsigned) override {}
    // After the list is used up the answer is 0.5, so a function that draws more than the script
    // holds still gets a defined number.
    float drawNext() override { return m_i < m_u.size() ? m_u[m_i++] : 0.5f; }
    size_t used() const { return m_i; }

private:
    std::vector<float> m_u;
    size_t m_i = 0;
};

// Each kernel returns at once for an id of n or above, so a global size larger than n touches
// nothing past the buffers.
const char* const kVmKernels = R"CL(
typedef struct
{
    float4 sigmaS, sigmaA, emission;
    float segment, u0, u1, g;
    int scatteredBefore, singleScatter, pad0, pad1;
} VmCase;

__kernel void vmHomogeneous(__global const VmCase* cases, __global VolumeScatterResult* out, int n)
{
    const int i = get_global_id(0);
    if (i >= n) return;
    const VmCase c = cases[i];
    out[i] = Volume_ScatterU(c.sigmaS, c.sigmaA, c.emission, c.segment, c.scatteredBefore, c.singleScatter, c.u0,
                             c.u1);
}

// Per case: the sampled direction, the sample's value, the evaluation at the
// sampled direction.
__kernel void vmPhase(__global const VmCase* cases, __global float4* out, int n)
{
    const int i = get_global_id(0);
    if (i >= n) return;
    const VmCase c = cases[i];
    float4 d;
    // draw2d's pair: the second draw is x.
    out[3 * i + 1] = Volume_Sample(c.g, c.sigmaS, (float2)(c.u1, c.u0), &d);
    out[3 * i] = d;
    out[3 * i + 2] = Volume_Evaluate(c.g, c.sigmaS, d);
}

// Per point: the found flag in w and remap(scaling x value) of a channel.
__kernel void vmGrid(__global const uchar* pool, __global const SparseGridVolume* volume,
                     __global const float4* points, __global float4* out, int channel, int n)
{
    const int i = get_global_id(0);
    if (i >= n) return;
    const SparseGridVolume v = *volume;
    float4 r = (float4)(0.f, 0.f, 0.f, 0.f);
    const int found = SparseGrid_sampleChannel(pool, &v, channel, SparseGrid_invTransform(&v, points[i]), &r);
    out[2 * i] = r;
    out[2 * i + 1] = (float4)((float)found, SparseGrid_density(pool, &v, points[i]), 0.f, 0.f);
}
)CL";

// Copied to the device as raw bytes, so it has to match the kernel text field by field. The pads
// bring 72 bytes of data to 80, a multiple of the 16 that float4 is aligned to in OpenCL.
struct VmCase
{
    float4 sigmaS, sigmaA, emission;
    float segment, u0, u1, g;
    int scatteredBefore, singleScatter, pad0, pad1;
};
static_assert(sizeof(VmCase) == 80);

class GpuVolumeMedia : public kvntest::ClFixture
{
protected:
    const kvn::Kernel* kernel(const char* name)
    {
        // Built on the first call and kept, so the pointer passed on below stays valid. The shared
        // headers come before the kernels that call into them.
        static const std::string text =
            ClKernels::program({"ClCompat.h", "Random.h", "Volume.h", "SparseGrid.h"}) + kVmKernels;
        const char* sources[] = {text.c_str()};
        return m_device->getKernel("TarnelTest/GpuVolumeMedia", name, "", sources, 1, nullptr, 0, true);
    }

    // Gives outPerItem results per case in case order, or an empty vector without a kernel.
    // Callers check the size before they index.
    template <typename Out, typename In>
    std::vector<Out> run(const char* name, const std::vector<In>& in, size_t outPerItem)
    {
        const kvn::Kernel* k = kernel(name);
        // A gtest ASSERT returns void and can't stand in a function with a result, hence EXPECT
        // and the return by hand.
        EXPECT_NE(k, nullptr);
        if (!k) return {};
        const int n = static_cast<int>(in.size());
        kvn::Buffer<In> inBuf;
        kvn::Buffer<Out> outBuf;
        inBuf.allocate(m_device.get(), n);
        outBuf.allocate(m_device.get(), static_cast<int64_t>(n * outPerItem));
        m_device->copyH2D(&inBuf, in.data(), static_cast<int64_t>(n * sizeof(In)), 0, nullptr);
        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo buffers[] = {{&inBuf, 0}, {&outBuf, 0}};
        launcher.setBuffers(buffers, 2);
        launcher.setConst(n);
        float ms = 0;
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        std::vector<Out> out(static_cast<size_t>(n) * outPerItem);
        m_device->copyD2H(out.data(), &outBuf, static_cast<int64_t>(out.size() * sizeof(Out)), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }
};

// The tolerance is absolute up to 1 and relative above: with rel 1e-4, a wanted 0.01 may be off by
// 1e-4 and a wanted 3 by 3e-4. A rel of 0 demands equal lanes. The w lane is not compared.
void vmNear(const float4& got, const float4& want, float rel, const char* what)
{
    const float g[3] = {got.x, got.y, got.z}, w[3] = {want.x, want.y, want.z};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[c], w[c], rel * std::max(1.f, std::fabs(w[c]))) << what << " lane " << c;
}

// A grid volume's bytes as the world's grid pool holds them (each grid and
// curve once, 16-byte aligned) with its volume record.
struct VmPool
{
    DataStreamWriter stream;
    gm::SparseGridVolume record{};
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(stream.getData()); }
};

// Writes an object the first time its address is seen and returns its start through offset. A
// repeated address gets the earlier offset and adds no bytes.
void vmPlace(VmPool& pool, const void* object, const std::function<void(StreamBase&)>& write, uint32_t& offset,
             std::vector<std::pair<const void*, uint32_t>>& placed)
{
    for (const auto& p : placed)
        if (p.first == object)
        {
            offset = p.second;
            return;
        }
    // Pads to the next multiple of 16: at 40 bytes, (16 - 8) % 16 gives 8 and the object starts at
    // 48. The outer modulo is for a size that already fits, where 32 would otherwise get 16
    // needless bytes.
    const std::vector<char> pad((16 - pool.stream.getSize() % 16) % 16, 0);
    if (!pad.empty()) pool.stream.write(pad.data(), pad.size());
    offset = static_cast<uint32_t>(pool.stream.getSize());
    write(pool.stream);
    placed.push_back({object, offset});
}

// All channels use one placed list, so a grid set on two of them is stored once and both entries
// hold the same offset.
void vmBuildPool(const HeteroVolumeNode& volume, VmPool& pool)
{
    gm::SparseGridVolume& r = pool.record;
    r.m_translation = volume.m_translation;
    r.m_quat = volume.m_quaternion;
    r.m_scale = volume.m_scale;
    std::vector<std::pair<const void*, uint32_t>> placed;
    for (int c = 0; c < 3; ++c)
    {
        const auto channel = static_cast<HeteroVolumeNode::GridType>(c);
        r.m_scaling[c] = volume.m_scaling[c];
        // vmPlace writes an offset only for something that exists, so both start as absent. 0
        // can't be that mark, as an empty pool places its first object there.
        r.m_grids[c] = r.m_remapFuncs[c] = SG_INVALID;
        if (const GridBase* g = volume.get(channel))
            vmPlace(pool, g, [g](StreamBase& s) { g->serialize(s); }, r.m_grids[c], placed);
        if (const RemapFunction* m = volume.getMap(channel); m && m->getCount() > 0)
            vmPlace(pool, m, [m](StreamBase& s) { m->serializeForGpu(s); }, r.m_remapFuncs[c], placed);
    }
}
} // namespace

// Free flight over a table of media, segments and numbers: the device gives
// the CPU world's scatter decision, distance and weight; media that only
// attenuate (single scatter after a scatter, no extinction, pure absorption)
// give the transmittance of the whole segment.
TEST_F(GpuVolumeMedia, HomogeneousFreeFlightMatchesTheCpuWorld)
{
    std::vector<VmCase> cases;
    const float4 s1{0.4f, 0.1f, 0.8f, 0}, a1{0.2f, 0.9f, 0.1f, 0}, e1{0.3f, 0.f, 1.5f, 0};
    // Channel numbers pick r, g, b; distance numbers land before and after the end.
    for (float u0 : {0.1f, 0.5f, 0.9f})
        for (float u1 : {0.f, 0.05f, 0.4f, 0.97f})
            for (float segment : {0.25f, 3.f})
                cases.push_back({s1, a1, e1, segment, u0, u1, 0.f, 0, 0, 0, 0});
    // Scattered before: a single-scatter medium only attenuates, a multiple-scattering one samples.
    cases.push_back({s1, a1, e1, 2.f, 0.5f, 0.3f, 0.f, 1, 1, 0, 0});
    cases.push_back({s1, a1, e1, 2.f, 0.5f, 0.3f, 0.f, 1, 0, 0, 0});
    // A channel without extinction, and no medium at all.
    cases.push_back({{0.5f, 0.f, 0.5f, 0}, {0.5f, 0.f, 0.5f, 0}, {}, 2.f, 0.5f, 0.3f, 0.f, 0, 0, 0, 0});
    cases.push_back({{}, {}, {}, 2.f, 0.5f, 0.3f, 0.f, 0, 0, 0, 0});
    // Taken before the push, so it is the absorber's own index: 24 cases from the loops and four
    // more put it at 28.
    const size_t pureAbsorber = cases.size();
    cases.push_back({{}, {0.7f, 0.2f, 1.1f, 0}, {}, 1.5f, 0.2f, 0.01f, 0.f, 0, 0, 0, 0});

    const auto got = run<gm::VolumeScatterResult>("vmHomogeneous", cases, 1);
    ASSERT_EQ(got.size(), cases.size());
    int scatters = 0, passes = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const VmCase& c = cases[i];
        const gm::VolumeScatterResult& r = got[i];
        EXPECT_EQ(r.m_transmittance.w, 1.f);
        vmNear(r.m_emission, c.emission, 0.f, "emission");
        if (i == pureAbsorber)
        {
            // The absorber is held to the closed form exp(-sigma x length), here about 0.350,
            // 0.741 and 0.192, instead of the CPU step. Leaving the loop body early also keeps it
            // out of the two counts.
            EXPECT_LE(r.m_distance, 0.f);
            vmNear(r.m_transmittance,
                   {std::exp(-0.7f * 1.5f), std::exp(-0.2f * 1.5f), std::exp(-1.1f * 1.5f), 1}, 1e-5f, "absorber");
            continue;
        }
        VmScriptedRng rng({c.u0, c.u1});
        const RtEmbreePtImpl::MediumStep want = RtEmbreePtImpl::homogeneousStep(
            c.sigmaS, c.sigmaA, c.segment, c.scatteredBefore, c.singleScatter != 0, rng);
        // The sign of the distance carries the decision: above 0 is a collision at that distance,
        // and a ray that passes through has to return exactly -1.
        EXPECT_EQ(r.m_distance > 0.f, want.m_scatter);
        if (want.m_scatter)
        {
            ++scatters;
            EXPECT_NEAR(r.m_distance, want.m_distance, 1e-5f * std::max(1.f, want.m_distance));
        }
        else
        {
            ++passes;
            EXPECT_EQ(r.m_distance, -1.f);
        }
        vmNear(r.m_transmittance, want.m_weight, 1e-5f, "weight");
        // The host build of the shared code is the device's.
        const gm::VolumeScatterResult host = gm::Volume_ScatterU(c.sigmaS, c.sigmaA, c.emission, c.segment,
                                                                 c.scatteredBefore, c.singleScatter, c.u0, c.u1);
        EXPECT_EQ(host.m_distance > 0.f, want.m_scatter);
    }
    // Without these counts the table could drift to one outcome and the comparisons above would
    // still succeed.
    EXPECT_GT(scatters, 5);
    EXPECT_GT(passes, 5);
}

// Phase sampling gives the CPU world's direction and density, and the
// evaluation at the sampled direction gives the same density; asymmetries
// beyond the limit act as the limit.
TEST_F(GpuVolumeMedia, PhaseFunctionMatchesTheCpuWorld)
{
    const float4 v = normalize3(float4{0.2f, 0.9f, -0.1f, 0.f}), l = normalize3(float4{-0.3f, -0.8f, 0.2f, 0.f});
    // Equality is exact because an asymmetry beyond the limit is replaced by the limit, so both
    // calls compute with the same number.
    EXPECT_EQ(gm::Volume_Evaluate(1.f, v, l).x, gm::Volume_Evaluate(0.999f, v, l).x);
    EXPECT_EQ(gm::Volume_Evaluate(-2.f, v, l).x, gm::Volume_Evaluate(-0.999f, v, l).x);

    std::vector<VmCase> cases;
    // The axis directions are the hard ones for building a frame, as a helper axis may be parallel
    // to them. An asymmetry of 0 is special too: the usual inversion divides by 2g.
    const float4 dirs[] = {normalize3(float4{0.3f, -0.5f, 0.8f, 0}), {1, 0, 0, 0}, {0, 0, -1, 0}};
    for (const float4& d : dirs)
        for (float g : {0.f, 0.6f, -0.4f, 0.85f})
            for (float u0 : {0.1f, 0.75f})
                // v: the reversed ray direction, carried in sigmaS.
                cases.push_back({-d, {}, {}, 0.f, u0, 0.3f, g, 0, 0, 0, 0});
    const auto got = run<float4>("vmPhase", cases, 3);
    ASSERT_EQ(got.size(), cases.size() * 3);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const VmCase& c = cases[i];
        VmScriptedRng rng({c.u0, c.u1});
        // sigmaS holds -d, which the kernel takes as it is, while the CPU function wants the ray
        // direction itself; hence the second negation.
        const RtEmbreePtImpl::PhaseSample want = RtEmbreePtImpl::sampleHenyeyGreenstein(-c.sigmaS, c.g, rng);
        vmNear(got[3 * i], want.m_direction, 1e-4f, "direction");
        EXPECT_NEAR(got[3 * i + 1].w, want.m_density, 1e-4f * want.m_density);
        // Looser than the check above, since the evaluation has to recover the cosine from the
        // rounded direction, and at g = 0.85 the lobe is steep enough to magnify that rounding.
        EXPECT_NEAR(got[3 * i + 2].x, want.m_density, 1e-3f * want.m_density);
    }
}

// A transformed grid volume with a remapped density channel: the device
// lookups through the pool bytes give the CPU world's values, inside, in
// empty leaves and outside the box.
TEST_F(GpuVolumeMedia, GridChannelLookupsMatchTheCpuWorld)
{
    const int res = 20;
    std::vector<half> data(res * res * res, half(0.f));
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> value(0.f, 2.f);
    // Only the lower half of the box holds data, so upper points find empty leaves.
    for (int z = 0; z < res / 2; ++z)
        for (int y = 0; y < res; ++y)
            for (int x = 0; x < res; ++x) data[x + res * (y + res * z)] = half(value(gen));
    const Aabb box = {{1, 1, 1, 0}, {-1, -1, -1, 0}};
    GridBase* grid = GridBase::allocate(0);
    grid->set(box, {res, res, res, 0}, data.data());
    HeteroVolumeNode volume;
    volume.m_translation = {0.5f, -0.25f, 2.f, 0};
    const float qn = std::sqrt(0.2f * 0.2f + 0.4f * 0.4f + 0.1f * 0.1f + 0.9f * 0.9f);
    volume.m_quaternion = {0.2f / qn, 0.4f / qn, 0.1f / qn, 0.9f / qn};
    volume.m_scale = {2.f, 1.5f, 1.f, 1.f};
    volume.m_scaling[HeteroVolumeNode::GRID_DENSITY] = 0.75f;
    volume.set(HeteroVolumeNode::GRID_DENSITY, grid);
    grid->removeReference();
    const float curve[] = {0, 0, 0, 0.5f, 1.f, 2.f, 3.f, 1.f, 0.f};
    volume.setMap(HeteroVolumeNode::GRID_DENSITY, 3, curve);

    VmPool pool;
    vmBuildPool(volume, pool);

    std::vector<float4> points;
    std::uniform_real_distribution<float> coord(-3.f, 4.f);
    for (int i = 0; i < 300; ++i) points.push_back({coord(gen), coord(gen), coord(gen), 0});

    const kvn::Kernel* k = kernel("vmGrid");
    ASSERT_NE(k, nullptr);
    const int n = static_cast<int>(points.size());
    kvn::Buffer<char> poolBuffer;
    kvn::Buffer<gm::SparseGridVolume> rec;
    kvn::Buffer<float4> pts, out;
    poolBuffer.allocate(m_device.get(), static_cast<int64_t>(pool.stream.getSize()));
    rec.allocate(m_device.get(), 1);
    pts.allocate(m_device.get(), n);
    // Two float4 per point: the channel value at 2i, then the found flag and the density in x and
    // y at 2i + 1.
    out.allocate(m_device.get(), 2 * n);
    m_device->copyH2D(&poolBuffer, pool.stream.getData(), static_cast<int64_t>(pool.stream.getSize()), 0, nullptr);
    m_device->copyH2D(&rec, &pool.record, sizeof pool.record, 0, nullptr);
    m_device->copyH2D(&pts, points.data(), n * 16, 0, nullptr);
    kvn::Launcher launcher(m_device.get(), k);
    const kvn::BufferInfo buffers[] = {{&poolBuffer, 0}, {&rec, 0}, {&pts, 0}, {&out, 0}};
    launcher.setBuffers(buffers, 4);
    launcher.setConst(static_cast<int>(HeteroVolumeNode::GRID_DENSITY));
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float4> got(2 * static_cast<size_t>(n));
    m_device->copyD2H(got.data(), &out, 2 * n * 16, 0, nullptr);
    m_device->waitForCompletion();

    int found = 0, missing = 0;
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        float4 want{};
        // The CPU takes the point into the volume's space with its own invTransform and the device
        // with the shared one, so rotation, scale and translation are part of the comparison.
        const bool has = RtEmbreePtImpl::sampleGridChannel(volume, HeteroVolumeNode::GRID_DENSITY,
                                                           volume.invTransform(points[i]), want);
        EXPECT_EQ(got[2 * i + 1].x, has ? 1.f : 0.f);
        if (!has)
        {
            ++missing;
            EXPECT_EQ(got[2 * i + 1].y, 0.f);
            continue;
        }
        ++found;
        vmNear(got[2 * i], want, 1e-4f, "channel");
        EXPECT_NEAR(got[2 * i + 1].y, want.x, 1e-4f * std::max(1.f, want.x));
    }
    EXPECT_GT(found, 10);
    EXPECT_GT(missing, 10);
    // The bound is 3, the largest number in the curve, and not 0.75 x 3 = 2.25: the scaling acts
    // on the value before the curve, so it can't lower what the curve gives.
    EXPECT_FLOAT_EQ(RtEmbreePtImpl::densityMajorant(volume), 3.f);
}


// Delta tracking through a grid volume with albedo and emission: the shared
// code's collision distance and weight are the CPU world's for the same
// random numbers, over rays that cross dense, thin and empty parts.
TEST(GpuVolumeGridScatter, DeltaTrackingMatchesTheCpuWorld)
{
    const int res = 16;
    std::vector<half> density(res * res * res, half(0.f)), albedo(res * res * res, half(0.f));
    for (int z = 0; z < res; ++z)
        for (int y = 0; y < res; ++y)
            for (int x = 0; x < res; ++x)
            {
                const int i = x + res * (y + res * z);
                // Below x = 8 the density grows with y from 0 to 1.5, and it is 0 elsewhere. The
                // albedo runs from 0.25 to 0.85 along z, so a wrong collision point shows in the
                // weight.
                density[i] = half(x < res / 2 ? 0.1f * float(y) : 0.f);
                albedo[i] = half(0.25f + 0.04f * float(z));
            }
    const Aabb box = {{2, 2, 2, 0}, {-2, -2, -2, 0}};
    HeteroVolumeNode volume;
    volume.m_translation = {0.f, 0.5f, 0.f, 0};
    volume.m_scaling[HeteroVolumeNode::GRID_DENSITY] = 2.f;
    GridBase* grids[2] = {GridBase::allocate(0), GridBase::allocate(0)};
    grids[0]->set(box, {res, res, res, 0}, density.data());
    grids[1]->set(box, {res, res, res, 0}, albedo.data());
    volume.set(HeteroVolumeNode::GRID_DENSITY, grids[0]);
    volume.set(HeteroVolumeNode::GRID_ALBEDO, grids[1]);
    // The albedo grid serves the emission channel too. The pool therefore stores it once, with
    // both offsets equal, and the checks below can hold weight and emission to the same value.
    volume.set(HeteroVolumeNode::GRID_EMISSION, grids[1]);
    for (GridBase* g : grids) g->removeReference();
    const float curve[] = {0, 0, 0, 4.f, 4.f, 4.f};
    volume.setMap(HeteroVolumeNode::GRID_DENSITY, 2, curve);

    VmPool pool;
    vmBuildPool(volume, pool);

    std::mt19937 gen(3);
    std::uniform_real_distribution<float> coord(-3.f, 3.f);
    int collisions = 0, passes = 0;
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        const float4 o{coord(gen), coord(gen), -3.f, 0.f};
        const float4 d = normalize3(float4{coord(gen) * 0.1f, coord(gen) * 0.1f, 1.f, 0.f});
        // Long enough to leave the box: with both tilts at 0.3 the z part of d is still about
        // 0.92, so a ray from z = -3 gets to about 2.5, beyond the box's end at 2.
        const float tMax = 6.f;
        // Both generators start from the same seed and have to be drawn from in the same order;
        // one extra draw on either side would shift the later steps and part the two distances.
        const uint2 seed{uint32_t(17 + 31 * i), uint32_t(5 + i)};
        tarneltest::DeviceRandomAdapter cpuRng(seed);
        const float tCpu = RtEmbreePtImpl::findScatterLocation(&volume, o, d, &cpuRng, 0.f, tMax);
        gm::RandomState rng = gm::randomOpen(seed, nullptr, {0, 0, 0, 0});
        float4 weight, emission;
        const float t = gm::sparseGridScatter(pool.bytes(), &pool.record, o, d, tMax, &rng, &weight, &emission);
        // The CPU reports a ray without a collision as a distance not below tMax, the shared code
        // as -1.
        if (!(tCpu < tMax))
        {
            ++passes;
            EXPECT_EQ(t, -1.f);
            continue;
        }
        ++collisions;
        EXPECT_NEAR(t, tCpu, 1e-5f);
        float4 a{};
        ASSERT_TRUE(RtEmbreePtImpl::sampleGridChannel(volume, HeteroVolumeNode::GRID_ALBEDO,
                                                      volume.invTransform(o + d * tCpu), a));
        vmNear(weight, a, 1e-5f, "albedo weight");
        vmNear(emission, a, 1e-5f, "emission");
    }
    EXPECT_GT(collisions, 20);
    EXPECT_GT(passes, 20);
}
