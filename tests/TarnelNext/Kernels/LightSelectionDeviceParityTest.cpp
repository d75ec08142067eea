// The importance chooser and closure-list sampling built on the OpenCL
// device against the host build of the same texts: the same light face and
// probabilities within the device's trigonometric approximations, and the
// same closure choice, direction and mixture pdf.
#include "../../fixtures/lighttree/LightTreeBuilder.h"
#include "Core/ClKernels/EmbeddedSources.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nexttest::lightselectiondevice
{
namespace
{
using namespace TarnelNext;

// Each test makes random inputs once, uploads them, launches one of these probe kernels and
// replays the same library call on the host, so both sides start from the same numbers. The
// fixture builds the probes after the library texts whose types and functions they call. In the
// first probe a picked id at or above the light's face count means the back side: with 5 faces, id
// 7 becomes face 2 with back set, the form LightSampler_getPdf takes. A face count of 0 marks a
// sphere and leaves the id alone.
constexpr const char* kProbes = R"CL(
__kernel void lightSampleProbe(__global const char* aux, __global const XformNodeHeader* header,
                               __global const uint* nFaces, __global const float4* xs, __global uint4* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 x = xs[i];
    float pdf = 0.f;
    uint2 pick = LightSampler_sample(x, x, &pdf, aux, header, x.w);
    uint nf = nFaces[pick.x];
    bool back = nf != 0u && pick.y >= nf;
    float q = LightSampler_getPdf(x, x, aux, header, pick.x, back ? pick.y - nf : pick.y, nf, back);
    out[i] = (uint4)(pick.x, pick.y, as_uint(pdf), as_uint(q));
}

__kernel void listSampleProbe(__global const ClosureParams* lists, __global const float4* args,
                              __global float4* out, int n)
{
    __local float4 fcos[64 * MAX_CLOSURES];
    int i = get_global_id(0);
    if (i >= n) return;
    __local float4* f = fcos + get_local_id(0) * MAX_CLOSURES;
    float4 in = args[2 * i], xi = args[2 * i + 1];
    float pdf = 0.f;
    uint type = 0u, index = 99u;
    float4 d = brdfSampleEach(lists + 2 * i, 2, in, (float4)(0.f, 0.f, 1.f, 0.f), xi.x, xi.y, xi.z, &pdf, f, &type,
                              &index, false);
    out[2 * i] = d;
    out[2 * i + 1] = (float4)(pdf, (float)index, f[0].x + f[1].x, 0.f);
}
)CL";

class LightSelectionDeviceParity : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // The base SetUp has to run first, because it decides on the skip; with the variable set,
        // a skip becomes a failure, so a run that expects a device cannot pass without one.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel(const char* name)
    {
        static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math",     "Aabb",     "Pixel",
                                             "Types",         "s_Random",        "Random",   "SoaAccess", "s_Funcs",
                                             "s_Ray",         "s_Scene",         "s_Texture", "s_TextureOoc",
                                             "s_ClosureParams", "s_Brdf",        "s_LightSampler"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        sources.push_back(kProbes);
        // MAX_CLOSURES also sizes the probe's local array: 64 * 6 = 384 float4, six for each item
        // of a group.
        return buildKernel("TarnelNextTest/LightSelection", name, "-DTN_USE_R_2=1 -DMAX_CLOSURES=6", sources);
    }

    void run(const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, int32_t n)
    {
        // The group size has to stay within the 64 slots of listSampleProbe's local array, which
        // get_local_id indexes. The count n goes in twice, as the number of items and as the
        // kernel's last argument, and items at or past it return before they touch a buffer.
        launchKernel(k, buffers, n, 64, n);
    }
};

float4 v(float x, float y, float z, float w = 0.f) { return make_float4(x, y, z, w); }

TEST_F(LightSelectionDeviceParity, ChooserAgreesWithTheHost)
{
    const kvn::Kernel* k = kernel("lightSampleProbe");
    ASSERT_NE(k, nullptr);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    // 300 one-sided and two-sided mesh faces over 40 lights, plus 20 spheres.
    std::vector<lighttree::Leaf> leaves;
    std::vector<lighttree::Light> lights;
    // Indexed by uid, which takes the odd numbers 1 to 119, so 200 entries are enough; a sphere's
    // entry stays 0.
    std::vector<uint32_t> nFaces(200, 0);
    u32 uid = 1;
    for (int l = 0; l < 60; ++l, uid += 2)
    {
        const float4 c = v(u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f, u(rng) * 20.f - 10.f);
        if (l % 3 == 0)
        {
            lights.push_back({uid, 0u, false});
            leaves.push_back({c - v(1, 1, 1), c + v(1, 1, 1), 1.f + u(rng), v(0, 0, 1), float(M_PI), 1.57f, uid, 0});
            continue;
        }
        const bool two = l % 2 == 0;
        lights.push_back({uid, 5u, two});
        nFaces[uid] = 5;
        for (u32 f = 0; f < 5; ++f)
        {
            const float4 fc = c + v(u(rng), u(rng), u(rng));
            const float4 a = normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f));
            leaves.push_back({fc, fc + v(0.2f, 0.2f, 0.2f), 0.5f + u(rng), a, 0.f, 1.57f, uid, f});
            // The back of a face is a leaf of its own, with the axis reversed and the id moved up
            // by the face count, the numbering the probe undoes. The tree thus has 20 spheres + 20
            // * 5 + 20 * 10 = 320 leaves.
            if (two) leaves.push_back({fc, fc + v(0.2f, 0.2f, 0.2f), 0.5f + u(rng), -a, 0.f, 1.57f, uid, 5 + f});
        }
    }
    const lighttree::Block b = lighttree::Builder(leaves).build(lights);
    const int n = 1024;
    std::vector<float4> xs(n);
    // The w component carries the random number for the choice, so one float4 holds a whole test
    // case.
    for (float4& x : xs) x = v(u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng) * 30.f - 15.f, u(rng));

    kvn::Buffer<char> aux;
    kvn::Buffer<XformNodeHeader> header;
    kvn::Buffer<uint32_t> faces;
    kvn::Buffer<float4> xb;
    kvn::Buffer<uint4> out;
    upload(aux, b.m_aux.data(), b.m_aux.size());
    upload(header, &b.m_header, 1);
    upload(faces, nFaces.data(), nFaces.size());
    upload(xb, xs.data(), xs.size());
    out.allocate(m_device.get(), n);
    run(k, {{&aux, 0}, {&header, 0}, {&faces, 0}, {&xb, 0}, {&out, 0}}, n);
    const std::vector<uint4> dev = download(out, n);

    int differentChoice = 0;
    for (int i = 0; i < n; ++i)
    {
        const float4 x = xs[size_t(i)];
        float pdf = 0.f;
        const uint2 pick = LightSampler_sample(x, x, &pdf, b.m_aux.data(), &b.m_header, x.w);
        float devPdf, devQ;
        // The probe stored the floats as raw bits beside the integer ids, so they are copied back
        // bit for bit, not converted.
        std::memcpy(&devPdf, &dev[size_t(i)].z, 4);
        std::memcpy(&devQ, &dev[size_t(i)].w, 4);
        // The device's own sample and probability walk agree exactly in form.
        EXPECT_NEAR(devQ, devPdf, 1e-5f * devPdf);
        if (dev[size_t(i)].x != pick.x || dev[size_t(i)].y != pick.y)
        {
            ++differentChoice; // xi on a boundary moved by the approximations
            // The pdf of another light or face says nothing about this one, so the comparison ends
            // here.
            continue;
        }
        EXPECT_NEAR(devPdf, pdf, 2e-2f * pdf) << i; // fast acos, atan2 and cos at every level
    }
    // Integer division allows 10 of the 1024 points to differ.
    EXPECT_LE(differentChoice, n / 100);
}

TEST_F(LightSelectionDeviceParity, ListSamplingAgreesWithTheHost)
{
    const kvn::Kernel* k = kernel("listSampleProbe");
    ASSERT_NE(k, nullptr);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const int n = 512;
    // Item i owns entries 2 * i and 2 * i + 1 in the lists, the arguments and the output alike.
    std::vector<ClosureParams> lists(2 * n);
    std::vector<float4> args(2 * n);
    const float4 up = v(0, 0, 1);
    for (int i = 0; i < n; ++i)
    {
        ClosureParams* c = &lists[2 * size_t(i)];
        // The leading components of the two closures add up to 1, for example 0.3 and 0.7, and the
        // split is drawn anew for each item.
        const float p = u(rng);
        setClosureDiffuse(&c[0], v(p, 1, 1, 1), v(0.5f, 0.4f, 0.3f), up, NODE_CLOSURE_DIFFUSE, 0.f);
        setClosureMf(&c[1], v(1.f - p, 1, 1, 1), v(0.9f, 0.9f, 0.9f), up, 1.5f, 0.05f + u(rng), 0.f, 0.f,
                     v(1, 0, 0));
        // With z at -1 before normalising and x and y within 0.5, the direction always heads down
        // to the surface, at most about 35 degrees off the normal.
        args[2 * size_t(i)] = normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, -1.f));
        args[2 * size_t(i) + 1] = v(u(rng), u(rng), u(rng));
    }
    kvn::Buffer<ClosureParams> lb;
    kvn::Buffer<float4> ab, out;
    upload(lb, lists.data(), lists.size());
    upload(ab, args.data(), args.size());
    out.allocate(m_device.get(), 2 * n);
    run(k, {{&lb, 0}, {&ab, 0}, {&out, 0}}, n);
    const std::vector<float4> dev = download(out, 2 * size_t(n));
    for (int i = 0; i < n; ++i)
    {
        float pdf = 0.f;
        float4 f[2];
        u32 type = 0, index = 99;
        const float4 a = args[2 * size_t(i) + 1];
        const float4 d = brdfSampleEach(&lists[2 * size_t(i)], 2, args[2 * size_t(i)], up, a.x, a.y, a.z, &pdf, f,
                                        &type, &index, false);
        const float4 dd = dev[2 * size_t(i)], dp = dev[2 * size_t(i) + 1];
        // The index is checked before the skip below, so the choice of closure must match for
        // every item.
        EXPECT_EQ(dp.y, float(index)) << i;
        // The device's frames and disk points come from approximated sine and
        // cosine; near the rim of the disk and near the plane they move most.
        if (a.x > 0.99f || std::fabs(d.z) < 0.05f)
            continue;
        // A dot product of 0.995 allows about 5.7 degrees between unit directions.
        EXPECT_GT(dot3F4(dd, d), 0.995f) << i;
        // Far from a peaky lobe's peak its density moves by several per cent;
        // the estimate's weight f / pdf moves less.
        EXPECT_NEAR(dp.x, pdf, 0.15f * pdf + 1e-4f) << i;
        const float w = (f[0].x + f[1].x) / pdf;
        EXPECT_NEAR(dp.z / dp.x, w, 5e-2f * w + 1e-4f) << i;
    }
}

} // namespace
} // namespace nexttest::lightselectiondevice
