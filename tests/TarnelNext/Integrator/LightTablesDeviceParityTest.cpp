// The tables the light compilation builds, read by the kernels on the
// OpenCL device and by their host build: the same picks through the light
// tree and the same texels and densities through the summed-area table.
#include "Integrator/LightSceneFixture.h"

#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/KernelLibrary.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "kvn/Launcher.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{
using namespace TarnelNext;
using lightscenetest::LightScene;

// Each probe runs one sample per work item, and items at or past n touch no buffer. In treeProbe
// the w of a point carries its random number, and the density travels as raw bits so that it
// shares an integer vector with the pick. In satProbe the fourth output is the density looked up
// again for the texel just sampled, which must therefore come after SAT_sample has filled xy.
constexpr const char* kTableProbes = R"CL(
__kernel void treeProbe(__global const char* aux, __global const XformNodeHeader* header,
                        __global const float4* xs, __global uint4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 x = xs[i];
    float pdf = 0.f;
    uint2 pick = LightSampler_sample(x, x, &pdf, aux, header, x.w);
    out[i] = (uint4)(pick.x, pick.y, as_uint(pdf), 0u);
}

__kernel void satProbe(__global const uint* sat, __global const int* res, __global const float2* xi,
                       __global float4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    int2 r = (int2)(res[0], res[1]);
    int2 xy = (int2)(0, 0);
    float pdf = 0.f;
    SAT_sample(sat, r, xi[i], (int2)(0, 0), r, &xy, &pdf);
    out[i] = (float4)((float)xy.x, (float)xy.y, pdf, SAT_getPdf(sat, r, (int2)(0, 0), r, xy));
}
)CL";

class LightTablesDeviceParity : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // The base fixture may skip the test. With the variable set a skip becomes a failure, so a
        // run that expects a device cannot pass without testing anything.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
    const kvn::Kernel* kernel(const char* name)
    {
        static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math",      "Aabb",
                                             "Pixel",         "Types",           "s_Random",  "Random",
                                             "SoaAccess",     "s_Funcs",         "s_Ray",     "s_Scene",
                                             "s_Texture",     "s_TextureOoc",    "s_ClosureParams", "s_Brdf",
                                             "s_LightSampler", "s_Sat"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        // The probes go last because they call functions that the texts before them declare.
        sources.push_back(kTableProbes);
        return buildKernel("TarnelNextTest/LightTables", name, "-DTN_USE_R_2=1 -DMAX_CLOSURES=6", sources);
    }
    void run(const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, int32_t n)
    {
        // Buffers must be listed in the order of the kernel's parameters; the closing n fills its
        // last one, the item count.
        launchKernel(k, buffers, n, 64, n);
    }
};

TEST_F(LightTablesDeviceParity, TreePicksAgree)
{
    const kvn::Kernel* k = kernel("treeProbe");
    ASSERT_NE(k, nullptr);
    LightScene scene;
    // A fixed seed repeats the same scene and sample points on each run with a given standard
    // library.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < 40; ++i) scene.sphere({u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, 0.f}, 0.5f);
    // Even rounds make a two-sided emitter and odd rounds a one-sided one, so the tree holds both
    // kinds beside the spheres.
    for (int i = 0; i < 10; ++i)
        scene.quad(u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, 1.f, 2.f, scene.emissive(1.f, 1.f, 1.f, i % 2 == 0));
    const LightExitanceEstimatorBase estimator;
    LightSamplerTree tree(&estimator);
    const Tarnel::Array<const TransformNode*> list = scene.list();
    tree.set(list.getPtr(), int(list.getSize()));
    ASSERT_NE(tree.getBvh(), nullptr);
    const auto& nodes = tree.getBvh()->getNodes();
    // Sizes in bytes: 80 for a tree node, 4 for an entry of either index array.
    const size_t nb = nodes.getSize() * 80, sb = tree.getLightOffsets().getSize() * 4,
                 tb = tree.getBittrails().getSize() * 4;
    // The three arrays are packed back to back into one block, as the sampler takes a single aux
    // pointer. With 10 nodes and 50 light offsets, the offsets would start at byte 800 and the bit
    // trails at byte 1000.
    std::vector<char> block(nb + sb + tb);
    std::memcpy(block.data(), nodes.getPtr(), nb);
    std::memcpy(block.data() + nb, tree.getLightOffsets().getPtr(), sb);
    std::memcpy(block.data() + nb + sb, tree.getBittrails().getPtr(), tb);
    XformNodeHeader h{};
    // The header gives the byte offsets of the light offsets, the bit trails and the end of the
    // block. The nodes start at byte 0 and need no entry here. These values must follow the
    // packing order above.
    h.u.m_userData.m_data[1] = u32(nb);
    h.u.m_userData.m_data[2] = u32(nb + sb);
    h.u.m_userData.m_data[3] = u32(nb + sb + tb);

    const int n = 1024;
    std::vector<float4> xs(n);
    // Points span -15 to 15 on each axis while light centres stay within 10, so some shading
    // points lie outside the cluster of lights.
    for (float4& x : xs) x = {u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng)};
    kvn::Buffer<char> aux;
    kvn::Buffer<XformNodeHeader> header;
    kvn::Buffer<float4> xb;
    kvn::Buffer<uint4> out;
    upload(aux, block.data(), block.size());
    upload(header, &h, 1);
    upload(xb, xs.data(), xs.size());
    out.allocate(m_device.get(), n);
    run(k, {{&aux, 0}, {&header, 0}, {&xb, 0}, {&out, 0}}, n);
    const std::vector<uint4> dev = download(out, n);
    int different = 0;
    for (int i = 0; i < n; ++i)
    {
        const float4 x = xs[size_t(i)];
        float pdf = 0.f;
        // The host reads the very block and header that were uploaded, so a mismatch comes from
        // the evaluation and not from the data.
        const uint2 pick = LightSampler_sample(x, x, &pdf, block.data(), &h, x.w);
        if (dev[size_t(i)].x != pick.x || dev[size_t(i)].y != pick.y)
        {
            ++different; // xi on a boundary moved by the device's fast trigonometry
            continue;
        }
        float devPdf;
        // Copying the bits undoes the as_uint of the probe; converting the integer by value would
        // give a different number.
        std::memcpy(&devPdf, &dev[size_t(i)].z, 4);
        // The tolerance is relative: a density of 0.05 may be off by 0.001.
        EXPECT_NEAR(devPdf, pdf, 2e-2f * pdf) << i;
    }
    // Integer division gives 1024 / 100 = 10 picks that may differ.
    EXPECT_LE(different, n / 100);
}

TEST_F(LightTablesDeviceParity, SummedAreaSamplingAgrees)
{
    const kvn::Kernel* k = kernel("satProbe");
    ASSERT_NE(k, nullptr);
    // Unequal sides make a swap of x and y show up in the results.
    const int2 res{32, 16};
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> weights(size_t(res.x * res.y));
    // About three texels in ten weigh nothing, which leaves flat steps in the summed table; the
    // others weigh up to 5.
    for (float& w : weights) w = u(rng) < 0.3f ? 0.f : u(rng) * 5.f;
    Tarnel::Array<uint32_t> table;
    ASSERT_TRUE(EnvLightSamplerSAT::buildTable(weights.data(), res, true, table));
    const int n = 2048;
    std::vector<float2> xi(n);
    for (float2& x : xi) x = {u(rng), u(rng)};
    const int resWords[2] = {res.x, res.y};
    kvn::Buffer<uint32_t> sat;
    kvn::Buffer<int> rb;
    kvn::Buffer<float2> xb;
    kvn::Buffer<float4> out;
    upload(sat, table.getPtr(), table.getSize());
    upload(rb, resWords, 2);
    upload(xb, xi.data(), xi.size());
    out.allocate(m_device.get(), n);
    run(k, {{&sat, 0}, {&rb, 0}, {&xb, 0}, {&out, 0}}, n);
    const std::vector<float4> dev = download(out, n);
    for (int i = 0; i < n; ++i)
    {
        int2 xy{0, 0};
        float pdf = 0.f;
        // The window from (0, 0) to res covers the whole map, as in the probe.
        SAT_sample(table.getPtr(), res, xi[size_t(i)], int2{0, 0}, res, &xy, &pdf);
        // Texel coordinates must match exactly. They come back as floats, which hold integers this
        // small without rounding.
        EXPECT_EQ(int(dev[size_t(i)].x), xy.x) << i;
        EXPECT_EQ(int(dev[size_t(i)].y), xy.y) << i;
        EXPECT_NEAR(dev[size_t(i)].z, pdf, 1e-5f * pdf) << i;
        // Compares two device values: the density returned by sampling and the one looked up for
        // the same texel.
        EXPECT_NEAR(dev[size_t(i)].w, dev[size_t(i)].z, 1e-6f * pdf);
    }
}
} // namespace
