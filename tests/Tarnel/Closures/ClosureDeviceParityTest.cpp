// The closure and noise sources compiled as OpenCL C on the device give the
// results of their C++ build for the same inputs and the same draws.
#include "ClosureTestSupport.h"

#include "ClKernels/EmbeddedSources.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace closuretest;
using Tarnel::float4;
using Tarnel::make_float2;
using Tarnel::make_float4;

// The kernel strings cannot see these constants and spell the strides out as 8 and 24, so a new
// value has to be entered there as well. Case i owns draws from 8 * i and results from 24 * i:
// case 2 starts at draw 16 and result 48.
constexpr int kDraws = 8;
constexpr int kResults = 24;

// The device program: the list random state, the shared sources, and one
// kernel that runs each closure and pattern once per case.
constexpr const char* kParityKernel = R"CL(
__kernel void closureParity(__global const float4* dirs, __global const float* params, __global const float* draws,
                            __global float* results, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 in = dirs[2 * i], out = dirs[2 * i + 1];
    float r = params[4 * i], a = params[4 * i + 1], ior = params[4 * i + 2], rot = params[4 * i + 3];
    float4 nrm = (float4)(0.f, 0.f, 1.f, 0.f), tan = (float4)(1.f, 0.f, 0.f, 0.f);
    __global float* res = results + 24 * i;
    RandomState rs; rs.u = draws + 8 * i;
    float4 o; float pdf; unsigned int tir = 0u;
    res[0] = MicrofacetEvaluate(r, nrm, in, out, 0);
    res[1] = MicrofacetGetPdf(r, nrm, in, out, 1);
    rs.i = 0; res[2] = MicrofacetSample(r, nrm, in, &o, &pdf, 0, &rs).x; res[3] = pdf; res[4] = o.x; res[5] = o.z;
    res[6] = MicrofacetRefrEvaluate(ior, r, nrm, in, out);
    res[7] = MicrofacetAnisoReflectEvaluate(ior, r, a, tan, rot, nrm, in, out);
    rs.i = 0; res[8] = MicrofacetAnisoReflectSample(ior, r, a, tan, rot, nrm, in, &o, &pdf, &rs); res[9] = pdf;
    rs.i = 0; res[10] = MicrofacetAnisoRefractSample(ior, r, a, tan, rot, nrm, in, &o, &pdf, &rs); res[11] = pdf;
    res[12] = WardEvaluate(tan, r, a + 0.05f, rot, nrm, in, out);
    rs.i = 0; res[13] = WardSample(tan, r, a + 0.05f, rot, nrm, in, &o, &pdf, &rs); res[14] = pdf;
    res[15] = OrenNayarEvaluate(r, nrm, in, out, (float4)(0.5f, 0.5f, 0.5f, 0.5f)).x;
    rs.i = 0; res[16] = LambertSample(nrm, in, &o, &pdf, &rs).x; res[17] = o.z;
    res[18] = evalFresnelDielectric(in.z, ior, &tir);
    res[19] = sgnoise3d(in * 7.f) + sgnoise1d(out.x * 9.f);
    res[20] = ugnoise2d((float2)(out.y * 11.f, in.x * 5.f));
    res[21] = draw((float2)(in.x * 100.f, out.y * 100.f));
    float4 v = voronoi((float2)(out.x, in.y), 0.95f, 20.f);
    res[22] = v.x; res[23] = v.y;
}
)CL";

// The same calls on the CPU, with the same draws.
std::vector<float> hostResults(const float4& in, const float4& out, const float* p, const float* d)
{
    // Slot k must hold the same call, with the same arguments and integer flags, as res[k] in the
    // kernel, because the test pairs the two by index alone.
    std::vector<float> res(kResults);
    const float r = p[0], a = p[1], ior = p[2], rot = p[3];
    const std::vector<float> draws(d, d + kDraws);
    float4 o;
    float pdf = 0;
    unsigned int tir = 0;
    res[0] = MicrofacetEvaluate(r, kNormal, in, out, 0);
    res[1] = MicrofacetGetPdf(r, kNormal, in, out, 1);
    // A new generator before each sampler matches the kernel's rs.i = 0: both start again at the
    // first draw, so a sampler that takes a different number of draws in one build cannot shift
    // the samplers after it.
    ListRng g0(draws);
    res[2] = MicrofacetSample(r, kNormal, in, &o, &pdf, 0, &g0).x;
    res[3] = pdf;
    // The samplers share o and pdf, so what is wanted from them is stored before the next sampler
    // overwrites it.
    res[4] = o.x;
    res[5] = o.z;
    res[6] = MicrofacetRefrEvaluate(ior, r, kNormal, in, out);
    res[7] = MicrofacetAnisoReflectEvaluate(ior, r, a, kTangent, rot, kNormal, in, out);
    ListRng g1(draws);
    res[8] = MicrofacetAnisoReflectSample(ior, r, a, kTangent, rot, kNormal, in, &o, &pdf, &g1);
    res[9] = pdf;
    ListRng g2(draws);
    res[10] = MicrofacetAnisoRefractSample(ior, r, a, kTangent, rot, kNormal, in, &o, &pdf, &g2);
    res[11] = pdf;
    // The second parameter is a raw draw and can come close to zero; the added 0.05 keeps this
    // roughness clear of it, so 0.01 becomes 0.06.
    res[12] = WardEvaluate(kTangent, r, a + 0.05f, rot, kNormal, in, out);
    ListRng g3(draws);
    res[13] = WardSample(kTangent, r, a + 0.05f, rot, kNormal, in, &o, &pdf, &g3);
    res[14] = pdf;
    res[15] = OrenNayarEvaluate(r, kNormal, in, out, make_float4(0.5f, 0.5f, 0.5f, 0.5f)).x;
    ListRng g4(draws);
    res[16] = LambertSample(kNormal, in, &o, &pdf, &g4).x;
    res[17] = o.z;
    // The call needs somewhere to write tir, but the flag itself is not among the compared
    // results.
    res[18] = evalFresnelDielectric(in.z, ior, &tir);
    // The factors stretch direction components from -1..1 to -7..7 and -9..9, so the noise is
    // compared well away from the origin too.
    res[19] = sgnoise3d(in * 7.f) + sgnoise1d(out.x * 9.f);
    res[20] = ugnoise2d(make_float2(out.y * 11.f, in.x * 5.f));
    res[21] = draw(make_float2(in.x * 100.f, out.y * 100.f));
    const float4 v = voronoi(make_float2(out.x, in.y), 0.95f, 20.f);
    res[22] = v.x;
    res[23] = v.y;
    return res;
}

using ClosureDeviceParity = kvntest::ClFixture;

TEST_F(ClosureDeviceParity, DeviceBuildMatchesTheCpuBuild)
{
    // The order matters, since OpenCL C needs a declaration before its use: first the define, then
    // the random state the samplers take, then the shared sources, and last the kernel that calls
    // them.
    const std::string text = "#define USE_SQUARED_ROUGHNESS 1\n" + std::string(kListRandomStateCl) +
                             Tarnel::ClKernels::program({"ClCompat.h", "ClosureCommon.h", "ClosuresMicrofacet.h",
                                                         "ClosuresMicrofacetAniso.h", "ClosuresDiffuse.h",
                                                         "ClosureNoise.h"}) +
                             kParityKernel;
    // This array only points into text, so text has to stay alive and unchanged while the kernel
    // is built.
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/ClosureParity", "closureParity", nullptr, sources, 1, nullptr, 0, true);
    // Nothing below can run without a kernel, so the test ends here instead of launching a null
    // one.
    ASSERT_NE(kernel, nullptr);

    // The fixed seed gives the same cases on each run, so a case number in a failure message can
    // be looked at again.
    TestRng rng(31);
    const int n = 256;
    std::vector<float4> dirs;
    std::vector<float> params, draws;
    for (int i = 0; i < n; ++i)
    {
        // Incoming angles stay within 85 degrees of the normal, while outgoing ones run up to 170
        // and so fall on both sides of the surface. That gives the reflection and the refraction
        // evaluators cases of their own.
        const float thetaIn = rng.draw() * 85.f, thetaOut = rng.draw() * 170.f;
        dirs.push_back(arrivingFrom(thetaIn, rng.draw() * 360.f));
        dirs.push_back(-arrivingFrom(thetaOut, rng.draw() * 360.f));
        // A braced list is evaluated from left to right, so the three draws land in the same slots
        // with any compiler. The first value lies between 0.15 and 0.95, and the index alternates
        // between 1.5 and about 0.77 to cover both sides of 1.
        params.insert(params.end(), {0.15f + 0.8f * rng.draw(), rng.draw(), i % 2 ? 1.5f : 1.f / 1.3f, rng.draw()});
        for (int k = 0; k < kDraws; ++k) draws.push_back(rng.draw());
    }
    kvn::Buffer<float4> dirBuf;
    kvn::Buffer<float> paramBuf, drawBuf, resBuf;
    // allocate counts elements, while the copies below count bytes; hence the factors of
    // sizeof(float4) and 4 there.
    dirBuf.allocate(m_device.get(), 2 * n);
    paramBuf.allocate(m_device.get(), 4 * n);
    drawBuf.allocate(m_device.get(), kDraws * n);
    resBuf.allocate(m_device.get(), kResults * n);
    m_device->copyH2D(&dirBuf, dirs.data(), static_cast<int64_t>(dirs.size() * sizeof(float4)), 0, nullptr);
    m_device->copyH2D(&paramBuf, params.data(), static_cast<int64_t>(params.size() * 4), 0, nullptr);
    m_device->copyH2D(&drawBuf, draws.data(), static_cast<int64_t>(draws.size() * 4), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    // The buffers follow the order of the kernel's parameters, and the constant n set after them
    // fills the last one.
    const kvn::BufferInfo buffers[] = {{&dirBuf, 0}, {&paramBuf, 0}, {&drawBuf, 0}, {&resBuf, 0}};
    launcher.setBuffers(buffers, 4);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float> got(static_cast<size_t>(kResults * n));
    m_device->copyD2H(got.data(), &resBuf, static_cast<int64_t>(got.size() * 4), 0, nullptr);
    // The wait comes before the first read of got, so the comparison sees the finished copy.
    m_device->waitForCompletion();

    int nonZero = 0, voronoiOff = 0;
    for (int i = 0; i < n; ++i)
    {
        const std::vector<float> host = hostResults(dirs[static_cast<size_t>(2 * i)], dirs[static_cast<size_t>(2 * i + 1)],
                                                    &params[static_cast<size_t>(4 * i)],
                                                    &draws[static_cast<size_t>(kDraws * i)]);
        for (int k = 0; k < kResults; ++k)
        {
            const float d = got[static_cast<size_t>(kResults * i + k)], h = host[static_cast<size_t>(k)];
            // Counts host values, the Voronoi lanes included, since it runs before the branch that
            // skips them.
            nonZero += h != 0.f;
            // The point hash multiplies its sine by 43758 in double precision
            // on the CPU and in single precision on the device, so its
            // fraction may differ by a few steps of 1/256; Voronoi feeds such
            // values back as jitter, so its lanes agree only for most points.
            if (k >= 22)
            {
                voronoiOff += std::fabs(d - h) > 1e-2f;
                continue;
            }
            // The tolerance is absolute up to a magnitude of 1 and relative above it: 2e-3 for a
            // value of 0.1, 2e-2 for a value of 10. Slot 21 is the point hash itself, whose 2e-2
            // allows about five steps of 1/256.
            const float tol = k == 21 ? 2e-2f : 2e-3f * std::max(1.f, std::fabs(h));
            EXPECT_NEAR(d, h, tol) << "case " << i << " result " << k;
        }
    }
    // Two builds that both return zeros would agree everywhere, so more than half of the 6144 host
    // values must be non-zero.
    EXPECT_GT(nonZero, n * kResults / 2);
    // 128 of the 512 lanes is the limit: fewer than a quarter may be off by more than 1e-2.
    EXPECT_LT(voronoiOff, n / 2) << "of " << 2 * n << " Voronoi lanes";
}
// The azimuth's sine and cosine and the cosine-weighted sampler the device
// programs take from the host's sampling text: the same bits for the sine and
// cosine of every draw (both round each step on its own), and the host's
// direction to rounding about normals of both reference axes, of other
// lengths and with a fourth lane.
constexpr const char* kTurnKernel = R"CL(
__kernel void turnAndCosine(__global const float* us, __global const float4* normals, __global const float* draws,
                            __global float* sc, __global float4* dirs, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float2 v = closureTurnSinCos(us[i]);
    sc[2 * i] = v.x;
    sc[2 * i + 1] = v.y;
    RandomState rs; rs.u = draws + 8 * i; rs.i = 0;
    dirs[i] = closureCosineHemisphere(normals[i], &rs);
}
)CL";

TEST_F(ClosureDeviceParity, AzimuthAndCosineSamplerMatchTheHost)
{
    // The two functions this kernel calls need only the common closure text, so the microfacet,
    // diffuse and noise sources stay out of the program.
    const std::string text = std::string(kListRandomStateCl) +
                             Tarnel::ClKernels::program({"ClCompat.h", "ClosureCommon.h"}) + kTurnKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/TurnParity", "turnAndCosine", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const int n = 4096;
    // The kernel steps eight draws per case although only the first two are filled in below; the
    // other six stay zero.
    std::vector<float> us(n), draws(static_cast<size_t>(kDraws * n));
    // Dividing by 4096, a power of two, is exact in float. The eighths themselves sit at slots
    // 512, 1024 and so on, which the replacements below leave alone.
    for (int i = 0; i < n; ++i) us[static_cast<size_t>(i)] = static_cast<float>(i) / n;
    // The floats next to each eighth of a turn, where the quarter changes.
    for (int k = 1; k <= 8; ++k)
    {
        // Slots 1 to 8 take the float just below each eighth and slots 17 to 24 the one just
        // above. For k = 8 the upper neighbour is the first float past 1, so an input beyond a
        // whole turn is compared as well.
        us[static_cast<size_t>(k)] = std::nextafter(static_cast<float>(k) / 8.f, 0.f);
        us[static_cast<size_t>(16 + k)] = std::nextafter(static_cast<float>(k) / 8.f, 2.f);
    }
    // The largest float below 1, the last step before a full turn.
    us[0] = 0x1.fffffep-1f;
    // The first four have unit length in their first three lanes, the fifth has length 2 and the
    // last about 0.37. Two carry a non-zero fourth lane, which matters because w is compared
    // below.
    const float4 kNormals[] = {make_float4(0.f, 0.f, 1.f, 0.f),     make_float4(1.f, 0.f, 0.f, 0.f),
                               make_float4(5e-5f, 0.6f, 0.8f, 0.f),  make_float4(-0.48f, 0.6f, -0.64f, 1.f),
                               make_float4(0.f, 0.f, 2.f, 0.f),      make_float4(0.3f, -0.1f, 0.2f, 0.5f)};
    std::vector<float4> normals(n);
    TestRng rng(7);
    for (int i = 0; i < n; ++i)
    {
        // Six shares no factor with 97 or 89, so the extreme draws set below meet each of the six
        // normals in turn rather than the same one again and again.
        normals[static_cast<size_t>(i)] = kNormals[i % 6];
        // Draws at the ends of the unit interval too: r = 0 and z = 0.
        draws[static_cast<size_t>(kDraws * i)] = i % 97 == 0 ? 0.f : i % 89 == 0 ? 0.99999994f : rng.draw();
        draws[static_cast<size_t>(kDraws * i + 1)] = rng.draw();
    }
    kvn::Buffer<float> uBuf, drawBuf, scBuf;
    kvn::Buffer<float4> normalBuf, dirBuf;
    uBuf.allocate(m_device.get(), n);
    drawBuf.allocate(m_device.get(), kDraws * n);
    scBuf.allocate(m_device.get(), 2 * n);
    normalBuf.allocate(m_device.get(), n);
    dirBuf.allocate(m_device.get(), n);
    m_device->copyH2D(&uBuf, us.data(), static_cast<int64_t>(us.size() * 4), 0, nullptr);
    m_device->copyH2D(&drawBuf, draws.data(), static_cast<int64_t>(draws.size() * 4), 0, nullptr);
    m_device->copyH2D(&normalBuf, normals.data(), static_cast<int64_t>(normals.size() * sizeof(float4)), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    // This is the kernel's parameter order, not the order of allocation: the normals come before
    // the draws.
    const kvn::BufferInfo buffers[] = {{&uBuf, 0}, {&normalBuf, 0}, {&drawBuf, 0}, {&scBuf, 0}, {&dirBuf, 0}};
    launcher.setBuffers(buffers, 5);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float> sc(static_cast<size_t>(2 * n));
    std::vector<float4> dirs(static_cast<size_t>(n));
    m_device->copyD2H(sc.data(), &scBuf, static_cast<int64_t>(sc.size() * 4), 0, nullptr);
    m_device->copyD2H(dirs.data(), &dirBuf, static_cast<int64_t>(dirs.size() * sizeof(float4)), 0, nullptr);
    // One wait covers both copies and has to come before sc and dirs are read.
    m_device->waitForCompletion();

    for (int i = 0; i < n; ++i)
    {
        const Tarnel::float2 h = Tarnel::turnSinCos(us[static_cast<size_t>(i)]);
        // Comparing bits is stricter than comparing floats: it also tells -0 from +0, which ==
        // treats as equal. The assertion stops at the first differing input and prints it.
        ASSERT_EQ(std::bit_cast<uint32_t>(sc[static_cast<size_t>(2 * i)]), std::bit_cast<uint32_t>(h.x))
            << us[static_cast<size_t>(i)];
        ASSERT_EQ(std::bit_cast<uint32_t>(sc[static_cast<size_t>(2 * i + 1)]), std::bit_cast<uint32_t>(h.y))
            << us[static_cast<size_t>(i)];

        const float* pair = &draws[static_cast<size_t>(kDraws * i)];
        // The host generator gets just the two filled draws of this case, the same two the kernel
        // finds at 8 * i.
        ListRng g(std::vector<float>(pair, pair + 2));
        const float4 e = Tarnel::sampleCosineHemisphere(normals[static_cast<size_t>(i)], &g);
        const float4 d = dirs[static_cast<size_t>(i)];
        // Here a small absolute tolerance replaces the bit comparison: 1e-6 is about 17 float
        // steps for a component just below 1.
        EXPECT_NEAR(d.x, e.x, 1e-6f) << "case " << i;
        EXPECT_NEAR(d.y, e.y, 1e-6f) << "case " << i;
        EXPECT_NEAR(d.z, e.z, 1e-6f) << "case " << i;
        EXPECT_NEAR(d.w, e.w, 1e-6f) << "case " << i;
    }
}
} // namespace
