// Texture fetch, summed-area sampling and the shader node functions built
// from the embedded texts on the OpenCL device against the host build, and
// the out-of-core fetch served by the engine's own cache: the first launch
// answers with the low-resolution copy and requests its lines, the launch
// after the service pass reads the full-resolution texels.
#include "TextureFixture.h"

#include "Common/DeviceExt.h"
#include "Common/FileCacheCLUtil.h"
#include "Common/FileCacheMem.h"
#include "Core/ClKernels/EmbeddedSources.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Three probe kernels that call the functions under test and store raw results, so the comparison
// stays on the host. An item owns a fixed slice of the output: 6 float4 in texProbe, 1 in
// oocProbe, 56 in nodeProbe. The allocations, the download sizes and the host loops repeat these
// numbers and must change with them. The g >= n guard keeps surplus items from writing past the
// buffers when the global size is rounded up to a multiple of 64, as 1500 would be to 1536.
constexpr const char* kTexProbes = R"CL(
__kernel void texProbe(__global const TextureNodeHeader* h, __global const char* tex, __global const char* aux,
                       __global const u32* sat, __global const float4* q, __global float4* out, int n, uint udim,
                       int2 satRes)
{
    int g = get_global_id(0);
    if (g >= n) return;
    float4 p = q[g];
    uint t = (uint)g % 3u;
    uint4 o = (uint4)((uint)g % 5u, ((uint)g / 5u) % 5u, 0u, 0u);
    float3 uv = (float3)(p.x, p.y, 0.f);
    __global float4* r = out + 6 * g;
    r[0] = texFetchLod(t, uv, p.z, o, h, tex);
    o.z = 1u;
    TextureNodeHeader hh = h[t];
    r[1] = texFetchImpl(tex + hh.m_dataOffset, uv, o, &hh);
    r[2] = texFetchIndex(t, (int)(p.x * 9.f) - 3, (int)(p.y * 9.f) - 3, o, h, tex);
    ShaderInputs in;
    in.cone.width = p.w;
    in.cone.m_ta_pa = 0.01f;
    in.m_ng = (float4)(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = (float4)(0.6f, 0.f, -0.8f, 0.f);
    o.z = 0u;
    r[3] = texUdimFetch(udim, (float3)(p.x * 3.f, p.y * 2.f, 0.f), in, 0.5f, o, h, tex, aux);
    int2 xy;
    float pdf;
    SAT_sample(sat, satRes, (float2)(p.x, p.y), (int2)(0, 0), satRes, &xy, &pdf);
    r[4] = (float4)((float)xy.x, (float)xy.y, pdf, SAT_getSum(sat, satRes, xy.x - 1, xy.y - 2, xy.x + 1, xy.y));
    r[5] = (float4)(texComputeLod(in, &hh), 0.f, 0.f, 0.f);
}

__kernel void oocProbe(__global const TextureNodeHeader* h, __global const char* tex, __global const float4* q,
                       __global float4* out, int n, uint t, OOC_TEX_ARGS)
{
    int g = get_global_id(0);
    if (g >= n) return;
    float4 p = q[g];
    out[g] = texFetchLodOoc(g, OOC_TEX_ARG_LIST, t, (float3)(p.x, p.y, 0.f), p.z, (uint4)(WRAP_CLAMP, WRAP_MIRROR, 0u, 0u),
                            h, tex);
}

__kernel void nodeProbe(__global const float4* in, __global float4* out, int n)
{
    int g = get_global_id(0);
    if (g >= n) return;
    float4 a = in[4 * g], b = in[4 * g + 1], c = in[4 * g + 2], d = in[4 * g + 3];
    __global float4* r = out + 56 * g;
    for (uint op = 0; op < 43u; op++) r[op] = execArithmetic(op, a, b, c, d);
    ShaderInputs s;
    s.m_ns = normalize3((float4)(0.1f, 0.f, 1.f, 0.f));
    s.m_ng = (float4)(0.f, 0.f, 1.f, 0.f);
    s.m_dpdu = (float4)(1.f, 0.f, 0.f, 0.f);
    s.m_dpdv = (float4)(0.f, 1.f, 0.f, 0.f);
    s.m_inVec = normalize3((float4)(b.x, b.y, -1.f, 0.f));
    float4 nn = (float4)(0.f, 0.f, 1.f, 0.f);
    float4 wi = normalize3((float4)(a.x, a.y, a.z, 0.f));
    r[43] = fresnelImpl(&s, wi, nn, (float4)(1.5f, 0.f, 0.f, 0.f));
    r[44] = fresnelApproxImpl(&s, wi, nn, (float4)(1.5f, 0.f, 0.f, 0.f));
    r[45] = fresnelSchlickImpl(&s, wi, nn, c);
    r[46] = normalmapImpl(fabs(c) - floor(fabs(c)), 0.7f, d, &s);
    r[47] = rgb2hsv(fabs(c));
    r[48] = hsv2rgb(fabs(d) - floor(fabs(d)));
    r[49] = rotate3d(a, b.x * 90.f, (float4)(1.f, 1.f, 1.f, 1.f));
    r[50] = (float4)(mx_fresnel_dielectric(fabs(c.x) - floor(fabs(c.x)), 1.5f), remap(a.x, 0.f, 2.f, 1.f, 3.f),
                     checkerImpl(a).x, 0.f);
    r[51] = mx_fresnel_conductor(fabs(c.y) - floor(fabs(c.y)), (float4)(0.2f, 0.9f, 1.1f, 0.f), (float4)(3.f, 2.5f, 2.f, 0.f));
    r[52] = mx_adjust_roughness(roughnessAnisotropy(fabs(c.z) - floor(fabs(c.z)), 0.3f));
    float4 eta, kappa;
    artistic2complexIor(fabs(c) - floor(fabs(c)), fabs(d) - floor(fabs(d)), &eta, &kappa);
    r[53] = eta;
    r[54] = kappa;
    r[55] = rgb2luminance(c, (float4)(1.f, 1.f, 1.f, 1.f));
}
)CL";

// Shared setup of the device tests. The base class opens the device, SetUp() moves it into a
// DeviceExt, and the helpers below reach it through device(). A test builds its kernel, uploads
// its inputs, launches, downloads, and then calls the same functions in their host build for the
// expected values.
class KernelTextureDevice : public kvntest::ClFixture
{
protected:
    // A machine without an OpenCL device skips these tests. With KVN_CPU_AS_GPU set a device is
    // expected, so the skip becomes a failure and a broken setup can't pass unnoticed. GoogleTest
    // doesn't run the test body after a skip or a fatal failure here, so the bodies can rely on
    // m_ext.
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
        if (!m_device) return;
        // release() takes the device away from the base class's pointer. From here on it has to be
        // reached through m_ext, which the out-of-core test also hands to FileCacheCLUtil.
        m_ext = std::make_unique<DeviceExt>(m_device.release());
    }
    // Valid once SetUp() has reached its last line; before that m_ext is null.
    kvn::Device* device() { return m_ext->getDevice(); }

    // Builds one named kernel from the embedded texts plus the probes. The three probes share a
    // single source list, so a compile error in one of them affects the tests of the others too.
    // Callers check the result for null before launching.
    const kvn::Kernel* kernel(const char* name)
    {
        // The order matters: OpenCL C needs a declaration before its use, so definitions and basic
        // types come first and the texts that build on them later. A new text belongs after those
        // it uses.
        static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math",  "Aabb",      "Pixel",
                                             "Types",         "s_Random",        "Random", "SoaAccess", "s_Funcs",
                                             "s_Ray",         "s_Scene",         "s_Texture", "s_TextureOoc",
                                             "s_Sat",         "s_ClosureParams", "s_Brdf", "Noise",
                                             "s_Builtin",     "s_MatXFuncs",     "s_ShaderExec"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        // The probes go last because they call functions from the texts above.
        sources.push_back(kTexProbes);
        return kvntest::buildKernel(device(), "TarnelNextTest/KernelTexture", name, nullptr, sources);
    }

    template <typename T>
    void upload(kvn::Buffer<T>& b, const std::vector<T>& v)
    {
        kvntest::upload(device(), b, v);
    }
    template <typename T>
    std::vector<T> download(kvn::Buffer<T>& b, size_t n)
    {
        return kvntest::download(device(), b, n);
    }

    std::unique_ptr<DeviceExt> m_ext;
};

// Equal within tol relative to the larger magnitude; NaN only where NaN,
// infinities equal.
::testing::AssertionResult close(float got, float want, float tol)
{
    // Handled before the subtraction, since a difference with NaN compares false and would reject
    // even two NaNs. One NaN against a number fails.
    if (std::isnan(want) || std::isnan(got))
        return std::isnan(want) == std::isnan(got) ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure() << got << " vs " << want;
    // The difference of two equal infinities is NaN, so they are compared directly; this also
    // tells plus from minus infinity.
    if (std::isinf(want) || std::isinf(got))
        return got == want ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << got << " vs " << want;
    // The floor of 1 makes the tolerance absolute for small values and relative for large ones.
    // With tol 2e-5, results near 0.5 may differ by 2e-5 and results near 200 by 0.004.
    const float scale = std::fmax(1.f, std::fmax(std::fabs(got), std::fabs(want)));
    if (std::fabs(got - want) <= tol * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want << " (tol " << tol << ")";
}

// Runs texProbe over 1500 queries and repeats its six results per query on the host. The item
// number picks the texture (g % 3) and the two wrap values (g % 5 and g / 5 % 5), so all 75
// combinations occur, 20 times each.
TEST_F(KernelTextureDevice, FetchesAndSummedAreaSamplingMatchTheHost)
{
    const kvn::Kernel* k = kernel("texProbe");
    ASSERT_NE(k, nullptr);
    std::mt19937 rng(17);
    TextureSet set;
    // 0: shared exponent 5 x 3; 1: RGBA8 7 x 4 with gamma 2.2; 2: a resident
    // BC3 chain of 20 x 12 (levels 20 x 12, 12 x 8, 8 x 4).
    std::vector<uint8_t> se, rgba, bc;
    // Fifteen texels for 5 x 3, with a different range per channel: red below 7, green below 1,
    // blue below 30. Host and device read the same bytes, so no expected texel has to be written
    // down here.
    for (int i = 0; i < 15; ++i)
        putU32(se, size_t(4 * i), encodeRgb(make_float4(float(rng() % 100) * 0.07f, float(rng() % 100) * 0.01f,
                                                        float(rng() % 100) * 0.3f, 0.f)));
    for (int i = 0; i < 7 * 4 * 4; ++i) rgba.push_back(uint8_t(rng()));
    TextureNodeHeader hc = header(TEX_RGBA8, TEX_FLAG_RESIDENT | TEX_FLAG_COMPRESSED, 20, 12);
    // Set along with the size before texMipRes() is asked for the level sizes, so that the header
    // describes the chain being filled.
    hc.m_maxMipLevel = 2;
    for (int l = 0; l < 3; ++l)
    {
        // Offsets count 4-byte words, not bytes. The first level has 5 x 3 blocks of 16 bytes, 240
        // in all, so level 1 starts at 60; its 6 blocks add 96 bytes and level 2 starts at 84.
        hc.m_mipDataOffsets[l] = uint32_t(bc.size() / 4);
        const int2 r = texMipRes(&hc, l);
        // A BC3 block covers 4 x 4 texels in 16 bytes, and any bit pattern decodes to something,
        // so random bytes are valid input.
        for (int b = 0; b < (r.x / 4) * (r.y / 4) * 16; ++b) bc.push_back(uint8_t(rng()));
    }
    // The order of these calls fixes the texture numbers 0, 1 and 2 that the probe selects with g
    // % 3 and that the tile table below refers to.
    set.add(header(TEX_RGBA16F, TEX_FLAG_RESIDENT, 5, 3), se);
    TextureNodeHeader h1 = header(TEX_RGBA8, TEX_FLAG_RESIDENT, 7, 4);
    h1.m_gamma = 2.2f;
    set.add(h1, rgba);
    set.add(hc, bc);
    TextureNodeHeader u = header(TEX_UDIM, TEX_FLAG_RESIDENT, 0, 0);
    // Pushed directly because a tiled texture has no texels of its own. It becomes header 3, the
    // value of udim below.
    set.m_headers.push_back(u);
    const uint32_t udim = 3;
    // Ten columns per row, with all bits set for a missing tile. Tile (0, 0) is texture 2, tile
    // (1, 0) texture 1 and tile (0, 1), entry 10, texture 0. The probe scales its coordinates by 3
    // and 2, so for inputs in [0, 1) it meets these three tiles and three missing ones.
    std::vector<uint32_t> table(100, 0xffffffffu);
    table[0] = 2;
    table[1] = 1;
    table[10] = 0;
    set.m_aux.resize(400);
    std::memcpy(set.m_aux.data(), table.data(), 400);
    // A 6 x 5 summed-area table.
    const int sw = 6, sh = 5;
    std::vector<uint32_t> sat(size_t(sw * sh));
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i)
        {
            // The sum to the left and the sum above both contain the rectangle up to the diagonal
            // neighbour, so that one is subtracted once. The 30 values are at most 8, so the sums
            // stay exact as floats.
            uint32_t x = rng() % 9u;
            if (i) x += sat[size_t(i - 1 + sw * j)];
            if (j) x += sat[size_t(i + sw * (j - 1))];
            if (i && j) x -= sat[size_t(i - 1 + sw * (j - 1))];
            sat[size_t(i + sw * j)] = x;
        }

    const int n = 1500;
    // The ranges overshoot on purpose: coordinates on both sides of [0, 1), levels below 0 and far
    // above the chain's last level 2, and cone widths that include negative ones. Every 50th query
    // has a NaN level.
    std::uniform_real_distribution<float> uv(-0.6f, 1.6f), lod(-1.f, 7.f), width(-0.01f, 0.05f);
    std::vector<float4> q;
    for (int i = 0; i < n; ++i)
        q.push_back(make_float4(uv(rng), uv(rng), i % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : lod(rng),
                                width(rng)));
    // The first 1125 queries are folded into [0, 1), -0.6 and 1.6 both going to 0.6. The last 375
    // keep their range so that the wrap modes see coordinates well outside the texture.
    for (float4& p : q)
        if (&p - q.data() < 3 * n / 4) // sampling wants xi in [0, 1)
        {
            p.x = std::fabs(std::fmod(p.x, 1.f));
            p.y = std::fabs(std::fmod(p.y, 1.f));
        }

    kvn::Buffer<TextureNodeHeader> hb;
    kvn::Buffer<char> tb, ab;
    kvn::Buffer<uint32_t> sb;
    kvn::Buffer<float4> qb, ob;
    upload(hb, set.m_headers);
    upload(tb, set.m_buffer);
    upload(ab, set.m_aux);
    upload(sb, sat);
    upload(qb, q);
    ob.allocate(device(), size_t(6 * n));
    kvn::Launcher launcher(device(), k);
    // Arguments are bound by position: the six buffers in the order of texProbe's parameters, then
    // n, udim and satRes. Reordering the kernel's parameters means reordering these calls.
    const kvn::BufferInfo bufs[] = {{&hb, 0}, {&tb, 0}, {&ab, 0}, {&sb, 0}, {&qb, 0}, {&ob, 0}};
    launcher.setBuffers(bufs, 6);
    launcher.setConst(n);
    launcher.setConst(udim);
    launcher.setConst(make_int2(sw, sh));
    float ms = 0.f;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
    const std::vector<float4> got = download(ob, size_t(6 * n));

    const int2 satRes = make_int2(sw, sh);
    int failures = 0;
    // Stops after the item that brings the count to ten, so a systematic mismatch doesn't flood
    // the log with thousands of lines.
    for (int g = 0; g < n && failures < 10; ++g)
    {
        const float4 p = q[size_t(g)];
        const uint32_t t = uint32_t(g) % 3u;
        // From here to want[5] the loop body mirrors texProbe line by line, including the changes
        // of o.z: 0 filters, 1 takes the nearest texel. A change to either side has to be made in
        // both.
        uint4 o = make_uint4(uint32_t(g) % 5u, (uint32_t(g) / 5u) % 5u, 0u, 0u);
        const float3 c = uv3(p.x, p.y);
        float4 want[6];
        want[0] = texFetchLod(t, c, p.z, o, set.m_headers.data(), set.m_buffer.data());
        o.z = 1u;
        want[1] = texFetchImpl(set.start(t), c, o, &set[t]);
        want[2] = texFetchIndex(t, int(p.x * 9.f) - 3, int(p.y * 9.f) - 3, o, set.m_headers.data(),
                                set.m_buffer.data());
        ShaderInputs in;
        std::memset(&in, 0, sizeof in);
        in.cone.width = p.w;
        in.cone.m_ta_pa = 0.01f;
        in.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
        in.m_inVec = make_float4(0.6f, 0.f, -0.8f, 0.f);
        o.z = 0u;
        want[3] = texUdimFetch(udim, uv3(p.x * 3.f, p.y * 2.f), in, 0.5f, o, set.m_headers.data(),
                               set.m_buffer.data(), set.m_aux.data());
        int2 xy = make_int2(-1, -1);
        float pdf = 0.f;
        SAT_sample(sat.data(), satRes, make_float2(p.x, p.y), make_int2(0, 0), satRes, &xy, &pdf);
        // The rectangle reaches one column to each side and two rows up from the sampled cell, so
        // near the border it leaves the table and the clamping of SAT_getSum() is compared too.
        want[4] = make_float4(float(xy.x), float(xy.y), pdf, SAT_getSum(sat.data(), satRes, xy.x - 1, xy.y - 2, xy.x + 1, xy.y));
        want[5] = make_float4(texComputeLod(in, &set[t]), 0.f, 0.f, 0.f);
        for (int r = 0; r < 6; ++r)
            for (int ch = 0; ch < 4; ++ch)
            {
                const bool ok = close(got[size_t(6 * g + r)][ch], want[r][ch], 2e-5f);
                if (!ok) ++failures;
                EXPECT_TRUE(close(got[size_t(6 * g + r)][ch], want[r][ch], 2e-5f))
                    << "item " << g << " result " << r << " channel " << ch;
            }
    }
}

// The chain of an out-of-core 32 x 32 BC3 texture (levels 32, 16, 8, 4) as
// its file; the device holds its 4 x 4 last level.
TEST_F(KernelTextureDevice, OutOfCoreFetchFallsBackRequestsAndReadsLoadedLines)
{
    const kvn::Kernel* k = kernel("oocProbe");
    ASSERT_NE(k, nullptr);
    std::mt19937 rng(29);
    // No resident flag: the fetch must go through the cache for the chain and use the 4 x 4 copy
    // when a line is missing. The levels hold 64, 16, 4 and 1 blocks, 1360 bytes in total.
    TextureNodeHeader h = header(TEX_RGBA8, TEX_FLAG_COMPRESSED, 32, 32);
    h.m_resLowx = 4;
    h.m_resLowy = 4;
    h.m_maxMipLevel = 3;
    std::vector<uint8_t> file;
    for (int l = 0; l <= 3; ++l)
    {
        h.m_mipDataOffsets[l] = uint32_t(file.size() / 4);
        const int2 r = texMipRes(&h, l);
        for (int b = 0; b < (r.x / 4) * (r.y / 4) * 16; ++b) file.push_back(uint8_t(rng()));
    }
    TextureSet onDevice;
    // The last 16 bytes of the file are the single block of level 3, which serves as the
    // low-resolution copy.
    const uint32_t t = onDevice.add(h, std::vector<uint8_t>(file.end() - 16, file.end()));
    TextureSet resident;
    // Added after the device's header was stored, so that one stays out of core. The second set
    // holds the whole file as a resident texture and supplies the expected values once the lines
    // are loaded.
    h.m_options |= TEX_FLAG_RESIDENT;
    resident.add(h, file);

    FileCacheMem cache;
    // Lines of 256 bytes in a cache of 16 KiB. The 1360-byte file spans six lines, numbers 0 to 5,
    // far fewer than the cache has room for.
    ASSERT_TRUE(cache.configure(16 * 1024, "", 256));
    // The cache works in memory owned by the test. Its size is known only after configure(), and
    // the storage must be set before anything is loaded.
    std::vector<unsigned char> block(cache.getCacheBytes());
    cache.setCacheStorage(block.data());
    // Registered under the texture's own number, because the kernel's requests name the texture
    // and the service pass has to find the file from that.
    ASSERT_EQ(cache.createDiskCache(int(t), file.data(), unsigned(file.size())), int(t));
    FileCacheCLUtil util;
    util.initialize(m_ext.get(), &cache);
    // Far below the misses of the first launch, which shows that the counter runs on after the
    // list is full.
    const int cap = 40;
    util.setRequestCap(cap);

    const int n = 300;
    std::uniform_real_distribution<float> uv(-0.2f, 1.2f), lod(-0.5f, 2.5f);
    std::vector<float4> q;
    for (int i = 0; i < n; ++i) q.push_back(make_float4(uv(rng), uv(rng), lod(rng), 0.f));
    kvn::Buffer<TextureNodeHeader> hb;
    kvn::Buffer<char> tb;
    kvn::Buffer<float4> qb, ob;
    upload(hb, onDevice.m_headers);
    upload(tb, onDevice.m_buffer);
    upload(qb, q);
    ob.allocate(device(), size_t(n));
    // One complete launch, used for all passes. prepare() comes first on each pass; a fault flag
    // left raised would keep an item on the low-resolution answer. The request arguments are bound
    // last because OOC_TEX_ARGS ends the kernel's parameter list.
    auto launch = [&] {
        EXPECT_TRUE(util.prepare(n));
        kvn::Launcher launcher(device(), k);
        const kvn::BufferInfo bufs[] = {{&hb, 0}, {&tb, 0}, {&qb, 0}, {&ob, 0}};
        launcher.setBuffers(bufs, 4);
        launcher.setConst(n);
        launcher.setConst(t);
        util.setArgsRequests(&launcher);
        float ms = 0.f;
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
        return download(ob, size_t(n));
    };
    // Must equal the options written out in oocProbe.
    const uint4 o = make_uint4(WRAP_CLAMP, WRAP_MIRROR, 0u, 0u);

    // No lines: the low-resolution answer everywhere, every flag raised, one
    // request per missed texel read (four per level read), counted past the
    // capacity.
    const std::vector<float4> first = launch();
    int reads = 0;
    for (int g = 0; g < n; ++g)
    {
        const float4 p = q[size_t(g)];
        const float4 want = texFetchLod(t, uv3(p.x, p.y), p.z, o, onDevice.m_headers.data(), onDevice.m_buffer.data());
        for (int ch = 0; ch < 4; ++ch) ASSERT_TRUE(close(first[size_t(g)][ch], want[ch], 1e-6f)) << g;
        // Repeats the fetch's choice of levels to predict the misses. A level of -0.3 clamps to 0
        // and reads four texels of one level; 1.4 blends levels 1 and 2 and reads eight. The test
        // against 3 covers a level at the end of the chain, where there is no next one to blend
        // with.
        const float level = std::fmin(std::fmax(p.z, 0.f), 6.f);
        reads += (level == std::floor(level) || std::floor(level) >= 3.f) ? 4 : 8;
    }
    std::vector<uint8_t> flags(static_cast<size_t>(n));
    // The copies may still be in flight when these calls return, so none of the three results is
    // read before waitForCompletion().
    device()->copyD2H(flags.data(), util.getFaultFlags(), n, 0, nullptr);
    uint32_t counter = 0;
    device()->copyD2H(&counter, util.getRequestCounter(), 4, 0, nullptr);
    std::vector<int2> reqs(static_cast<size_t>(cap));
    device()->copyD2H(reqs.data(), util.getRequests(), int64_t(cap * sizeof(int2)), 0, nullptr);
    device()->waitForCompletion();
    EXPECT_EQ(flags, std::vector<uint8_t>(size_t(n), 1));
    EXPECT_EQ(counter, uint32_t(reads));
    // More requests were counted than the list holds, so all 40 entries are filled. An entry is
    // the texture and a line number within its file.
    for (const int2& r : reqs)
    {
        EXPECT_EQ(r.x, int(t));
        EXPECT_LT(uint32_t(r.y) * 256u, uint32_t(file.size()));
    }

    // Serve until the launch misses nothing (the capacity bounds a pass);
    // then every fetch reads the full-resolution chain.
    for (int pass = 0; pass < 40 && util.load() > 0; ++pass) (void)launch();
    const std::vector<float4> last = launch();
    device()->copyD2H(flags.data(), util.getFaultFlags(), n, 0, nullptr);
    device()->waitForCompletion();
    EXPECT_EQ(flags, std::vector<uint8_t>(size_t(n), 0));
    int differ = 0;
    for (int g = 0; g < n; ++g)
    {
        const float4 p = q[size_t(g)];
        const float4 want = texFetchLod(0, uv3(p.x, p.y), p.z, o, resident.m_headers.data(), resident.m_buffer.data());
        for (int ch = 0; ch < 4; ++ch) ASSERT_TRUE(close(last[size_t(g)][ch], want[ch], 2e-6f)) << g << " " << ch;
        // Guards against a launch that still answers with the low-resolution copy: red has to
        // change noticeably in more than half the queries.
        differ += std::fabs(last[size_t(g)].x - first[size_t(g)].x) > 1e-3f;
    }
    EXPECT_GT(differ, n / 2);
}

// Evaluates 43 arithmetic operations and 13 results of the shading functions per item, on the
// device and on the host. Results 0 to 42 are indexed by the operation's own code, so the OP_
// constants below double as result numbers.
TEST_F(KernelTextureDevice, NodeFunctionsMatchTheHost)
{
    const kvn::Kernel* k = kernel("nodeProbe");
    ASSERT_NE(k, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(-3.f, 3.f);
    const float specials[] = {nan, inf, -inf, 0.f, -0.f, 1.f};
    const int n = 256;
    std::vector<float4> in;
    for (int g = 0; g < n; ++g)
        for (int v = 0; v < 4; ++v)
        {
            float4 x = make_float4(u(rng), u(rng), u(rng), u(rng));
            // In the first 36 items one channel of each input vector is replaced. For g = 5 and v
            // = 2 the sum is 7, which puts infinity (7 % 6 = 1) into w (7 % 4 = 3). The comparison
            // below uses the same 36.
            if (g < 36) x[(g + v) % 4] = specials[(g + v) % 6];
            in.push_back(x);
        }
    kvn::Buffer<float4> ib, ob;
    upload(ib, in);
    ob.allocate(device(), size_t(56 * n));
    kvn::Launcher launcher(device(), k);
    const kvn::BufferInfo bufs[] = {{&ib, 0}, {&ob, 0}};
    launcher.setBuffers(bufs, 2);
    launcher.setConst(n);
    float ms = 0.f;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), 0);
    const std::vector<float4> got = download(ob, size_t(56 * n));

    // The device's sine, cosine and tangent are the library's
    // approximations; acos and atan2 its own within their bounds.
    auto tolerance = [](int r) {
        switch (r)
        {
        case OP_SIN:
        case OP_COS: return 2e-3f;
        case OP_ACOS: return 2e-4f;
        case OP_ATAN: return 5e-5f;
        // Rotation: two quaternion products of the approximate sine and
        // cosine of half the angle (each within 1.3e-3).
        case 49: return 1e-2f;
        // The extinction's square root of a difference that cancels.
        case 53:
        case 54: return 1e-4f;
        default: return 2e-5f;
        }
    };
    int failures = 0;
    for (int g = 0; g < n && failures < 20; ++g)
    {
        const float4 a = in[size_t(4 * g)], b = in[size_t(4 * g + 1)], c = in[size_t(4 * g + 2)],
                     d = in[size_t(4 * g + 3)];
        float4 want[56];
        for (uint32_t op = 0; op < 43u; ++op) want[op] = execArithmetic(op, a, b, c, d);
        ShaderInputs s;
        std::memset(&s, 0, sizeof s);
        s.m_ns = normalize3(make_float4(0.1f, 0.f, 1.f, 0.f));
        s.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
        s.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
        s.m_dpdv = make_float4(0.f, 1.f, 0.f, 0.f);
        s.m_inVec = normalize3(make_float4(b.x, b.y, -1.f, 0.f));
        const float4 nn = make_float4(0.f, 0.f, 1.f, 0.f);
        const float4 wi = normalize3(make_float4(a.x, a.y, a.z, 0.f));
        // Brings inputs into [0, 1) the way the probe does with fabs and floor: -2.25 becomes
        // 0.25.
        auto frac = [](float x) { return std::fabs(x) - std::floor(std::fabs(x)); };
        auto frac4 = [&](float4 x) { return make_float4(frac(x.x), frac(x.y), frac(x.z), frac(x.w)); };
        auto abs4 = [](float4 x) { return make_float4(std::fabs(x.x), std::fabs(x.y), std::fabs(x.z), std::fabs(x.w)); };
        want[43] = fresnelImpl(&s, wi, nn, make_float4(1.5f, 0.f, 0.f, 0.f));
        want[44] = fresnelApproxImpl(&s, wi, nn, make_float4(1.5f, 0.f, 0.f, 0.f));
        want[45] = fresnelSchlickImpl(&s, wi, nn, c);
        want[46] = normalmapImpl(frac4(c), 0.7f, d, &s);
        want[47] = rgb2hsv(abs4(c));
        want[48] = hsv2rgb(frac4(d));
        want[49] = rotate3d(a, b.x * 90.f, make_float4(1.f, 1.f, 1.f, 1.f));
        want[50] = make_float4(mx_fresnel_dielectric(frac(c.x), 1.5f), remap(a.x, 0.f, 2.f, 1.f, 3.f), checkerImpl(a).x, 0.f);
        want[51] = mx_fresnel_conductor(frac(c.y), make_float4(0.2f, 0.9f, 1.1f, 0.f), make_float4(3.f, 2.5f, 2.f, 0.f));
        want[52] = mx_adjust_roughness(roughnessAnisotropy(frac(c.z), 0.3f));
        artistic2complexIor(frac4(c), frac4(d), &want[53], &want[54]);
        want[55] = rgb2luminance(c, make_float4(1.f, 1.f, 1.f, 1.f));
        for (int r = 0; r < 56; ++r)
            for (int ch = 0; ch < 4; ++ch)
            {
                // normalize3 keeps w on the host, zeroes it on the device.
                if (r == OP_NORMALIZE3 && ch == 3) continue;
                // Outside their domains (and for infinities) the device's own
                // arc cosine, arc tangent, trigonometry and normalisation
                // give their own values: compared on finite inputs only.
                const bool own = r == OP_SIN || r == OP_COS || r == OP_TAN || r == OP_NORMALIZE3 || r == OP_ACOS ||
                                 r == OP_ATAN || r >= 43;
                if (own && g < 36) continue;
                // Each channel is an input of its own, so one outside [-1, 1] drops out without
                // losing the other three.
                if (r == OP_ACOS && std::fabs(a[ch]) > 1.f) continue;
                // The tangent's approximation is checked away from its poles.
                float w = want[r][ch];
                if (r == OP_TAN)
                {
                    const float x = a[ch];
                    // Near a pole a tiny error in the angle becomes a large one in the result.
                    // Leaving out cosines below 0.2 keeps the compared tangents under about 5 in
                    // magnitude.
                    if (!std::isfinite(x) || std::fabs(std::cos(x)) < 0.2f) continue;
                }
                const bool ok = close(got[size_t(56 * g + r)][ch], w, r == OP_TAN ? 2e-2f : tolerance(r));
                if (!ok) ++failures;
                EXPECT_TRUE(ok) << "item " << g << " result " << r << " channel " << ch << ": "
                                << close(got[size_t(56 * g + r)][ch], w, tolerance(r)).message();
            }
    }
}
} // namespace
} // namespace nexttest
