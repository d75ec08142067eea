// Closures, lobes and the material interpreter built on the OpenCL device
// against the host build of the same texts: setter records bit for bit,
// lobe values, densities and sampled directions within the device's
// trigonometric approximations, interpreter closures on the host fixtures,
// guard words behind a full closure list, and a custom texture whose code
// reaches the compiler as a source text of its own.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/KernelLibrary.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nexttest
{
namespace
{
using namespace TarnelNext;

// Stands before s_ShaderExec in the program: a custom texture function and
// the case that dispatches to it.
constexpr const char* kClosureCustomTexture = R"CL(
void customAdd(float* a, float* b, float* c, float* d, float* e, float* f, float* r)
{
    for (int k = 0; k < 3; k++) r[k] = a[k] + b[k];
}
#define CUSTOM_TEXTURE_CALL \
    case 5: customAdd((float*)&a, (float*)&b, (float*)&c, (float*)&d, (float*)&e, (float*)&f, (float*)&ans); break;
)CL";

// Each kernel returns for work items at or beyond n, so a launch range larger than n touches no
// element outside the data. listSampleProbe gives each work item its own MAX_CLOSURES slice of one
// local array, picked by local id, so a work-group must not exceed the 64 slices declared there.
// shaderProbe keeps its guard words directly behind the closure array in one struct, so a write
// just past the last closure changes them. The clearing loops zero 6 words per ClosureParams and
// have to follow that struct's size.
constexpr const char* kClosureProbes = R"CL(
typedef struct SetterArgs
{
    float4 w, albedo, n, tangent;
    float ior, roughness, aniso, rotation;
    uint kind; // 0..2 diffuse types 31..33, 3 mf, 4 mft, 5 transparent
    uint pad[3];
} SetterArgs;

__kernel void setterProbe(__global const SetterArgs* args, __global ClosureParams* out, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    SetterArgs s = args[i];
    ClosureParams c;
    for (int k = 0; k < 6; k++) ((uint*)&c)[k] = 0u;
    if (s.kind < 3u) setClosureDiffuse(&c, s.w, s.albedo, s.n, 31u + s.kind, s.roughness);
    else if (s.kind == 3u) setClosureMf(&c, s.w, s.albedo, s.n, s.ior, s.roughness, s.aniso, s.rotation, s.tangent);
    else if (s.kind == 4u) setClosureMft(&c, s.w, s.albedo, s.n, s.ior, s.roughness, s.aniso, s.rotation, s.tangent);
    else setClosureTransparent(&c, s.w, s.albedo, s.n);
    out[i] = c;
}

__kernel void lobeProbe(__global const ClosureParams* closures, __global const float4* dirs, __global float4* out,
                        int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    __global const ClosureParams* c = closures + i;
    float4 inVec = dirs[3 * i], outVec = dirs[3 * i + 1], xi = dirs[3 * i + 2];
    float spdf = 0.f;
    float4 d = brdfSample(c, inVec, (float4)(0.f, 0.f, 1.f, 0.f), xi.x, xi.y, &spdf);
    out[3 * i] = brdfEval(c, inVec, outVec);
    out[3 * i + 1] = (float4)(brdfGetPdf(c, inVec, outVec), spdf, brdfGetPdf(c, inVec, d), 0.f);
    out[3 * i + 2] = d;
}

// One closure's list sampled at xi (x, y), pick 0.5, geometric normal +z:
// the direction and (pdf, first fcos entry's x, y, z). xis[n] is the
// arriving direction.
__kernel void listSampleProbe(__global const ClosureParams* closure, __global const float4* xis, __global float4* out,
                              int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    const float4 inVec = xis[n];
    __local float4 fcos[64 * MAX_CLOSURES];
    __local float4* f = fcos + get_local_id(0) * MAX_CLOSURES;
    float pdf = -1.f;
    uint type = 0u, index = 0u;
    const float4 d = brdfSampleEach(closure, 1, inVec, (float4)(0.f, 0.f, 1.f, 0.f), xis[i].x, xis[i].y, 0.5f, &pdf, f,
                                    &type, &index, false);
    out[2 * i] = d;
    out[2 * i + 1] = (float4)(pdf, f[0].x, f[0].y, f[0].z);
}

#define GUARD_WORDS 8
typedef struct GuardedList
{
    ClosureParams c[MAX_CLOSURES];
    uint guard[GUARD_WORDS];
} GuardedList;

__kernel void shaderProbe(__global const MaterialBits* bits, __global const uint* starts,
                          __global const ShaderInputs* inputs, __global const TextureNodeHeader* headers,
                          __global const char* tex, __global const char* aux, __global ClosureParams* out,
                          __global int* counts, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    GuardedList l;
    for (int k = 0; k < MAX_CLOSURES * 6; k++) ((uint*)l.c)[k] = 0u;
    for (int k = 0; k < GUARD_WORDS; k++) l.guard[k] = 0xdeadbeefu;
    ShaderInputs in = inputs[i];
    int nc = shaderExec(0, headers, tex, aux, bits + starts[i], 0u, &in, l.c, 0.f, 0.5f, 0, 0, 0, 0, 0,
                        (uint4)(0u, 0u, 0u, 0u));
    adjustClosurePdfs(nc, l.c);
    int intact = 1;
    for (int k = 0; k < GUARD_WORDS; k++) intact &= l.guard[k] == 0xdeadbeefu;
    counts[2 * i] = nc;
    counts[2 * i + 1] = intact;
    for (int k = 0; k < MAX_CLOSURES; k++) out[MAX_CLOSURES * i + k] = l.c[k];
}
)CL";

// Host mirror of the SetterArgs declared inside the probe text. The vector is uploaded as raw
// bytes, so field order and sizes must stay equal in both declarations; a change to one needs the
// same change in the other.
struct SetterArgs
{
    float4 w, albedo, n, tangent;
    float ior, roughness, aniso, rotation;
    uint32_t kind;
    uint32_t pad[3];
};
// Four float4 take 64 bytes, the four floats 16, and kind with its three pad words another 16. The
// explicit padding fills the record to a multiple of the 16-byte float4 alignment, so neither
// compiler has to insert any of its own.
static_assert(sizeof(SetterArgs) == 96);

class ClosureDeviceParity : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        // The base fixture may skip when no device opens. With the environment variable set, a
        // device is expected, so the skip becomes a failure instead of a run that passes without
        // testing anything.
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // Builds one program from the library texts, the custom texture, the interpreter and the
    // probes, and returns the named kernel from it. Callers assert that the result is not null
    // before launching.
    const kvn::Kernel* kernel(const char* name)
    {
        // The order matters, because OpenCL C is compiled top to bottom: types, macros and
        // functions have to appear before the texts that use them.
        static const char* const kTexts[] = {"KernelDefines", "KernelConstants", "Math",      "Aabb",
                                             "Pixel",         "Types",           "s_Random",  "Random",
                                             "SoaAccess",     "s_Funcs", "s_Ray", "s_Camera",  "s_Scene",
                                             "s_Texture",     "s_TextureOoc",    "s_ClosureParams", "s_Brdf",
                                             "Noise",         "s_Builtin",       "s_MatXFuncs"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        // CUSTOM_TEXTURE_CALL has to be defined before the interpreter text is read, so this
        // source goes immediately in front of it. The probes go last because they call into the
        // texts before them.
        sources.push_back(kClosureCustomTexture);
        sources.push_back(TarnelNext::ClKernels::source("s_ShaderExec.cl"));
        sources.push_back(kClosureProbes);
        // MAX_CLOSURES=6 sets the device's list length, while the host code below strides through
        // downloaded lists with its own MAX_CLOSURES. The two values must agree or closures would
        // be read from the wrong fixture.
        return buildKernel("TarnelNextTest/Closures", name, "-DTN_USE_R_2=1 -DMAX_CLOSURES=6 -DENABLE_MATX=1", sources);
    }

    // The n given here sizes the launch; the trailing values become the kernel's scalar arguments
    // after the buffers. That is why callers pass n twice: the second one is the bound each probe
    // checks its global id against.
    template <typename... Values>
    void run(const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, int32_t n, Values... values)
    {
        // The 64 corresponds to the 64 per-item slices in listSampleProbe's local array; raising
        // it requires a larger array there.
        launchKernel(k, buffers, n, 64, values...);
    }
};

// Normalises a point drawn from a cube, so directions are denser towards the cube's corners than
// on a uniform sphere. That suffices for coverage, but not for a test that integrates over
// directions. Both hemispheres occur.
float4 randomDir(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    return normalize3(make_float4(u(rng), u(rng), u(rng), 0.f));
}

// Host counterpart of setterProbe with the same mapping from kind to setter. The record is cleared
// first because the results are compared with memcmp: a byte that a setter leaves alone must hold
// the same value on both sides.
void hostSetter(const SetterArgs& s, ClosureParams* c)
{
    std::memset(c, 0, sizeof *c);
    // Kinds 0, 1 and 2 become closure types 31, 32 and 33.
    if (s.kind < 3)
        setClosureDiffuse(c, s.w, s.albedo, s.n, 31u + s.kind, s.roughness);
    else if (s.kind == 3)
        setClosureMf(c, s.w, s.albedo, s.n, s.ior, s.roughness, s.aniso, s.rotation, s.tangent);
    else if (s.kind == 4)
        setClosureMft(c, s.w, s.albedo, s.n, s.ior, s.roughness, s.aniso, s.rotation, s.tangent);
    else
        setClosureTransparent(c, s.w, s.albedo, s.n);
}

// Runs in two stages. The setters are compared first, byte for byte; the lobes are then evaluated
// on those same records, so a difference in the second stage comes from the lobe code and not from
// its input.
TEST_F(ClosureDeviceParity, SettersAndLobesAgreeWithTheHost)
{
    const kvn::Kernel* setter = kernel("setterProbe");
    const kvn::Kernel* lobe = kernel("lobeProbe");
    ASSERT_NE(setter, nullptr);
    ASSERT_NE(lobe, nullptr);
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const int n = 2048;
    std::vector<SetterArgs> args(n);
    for (int i = 0; i < n; ++i)
    {
        SetterArgs& s = args[size_t(i)];
        std::memset(&s, 0, sizeof s);
        // The first component of the weight runs from -0.2 to 1.8, so the setters also see values
        // below 0 and above 1.
        s.w = make_float4(u(rng) * 2.f - 0.2f, u(rng), u(rng), 1.f);
        s.albedo = make_float4(u(rng), u(rng), u(rng), 1.f);
        s.n = i % 3 ? randomDir(rng) : make_float4(0.f, 0.f, 1.f, 0.f);
        s.tangent = randomDir(rng);
        // Every seventh record has an index of refraction of exactly 1; the others lie between 0.5
        // and 2.5, on both sides of 1.
        s.ior = i % 7 == 0 ? 1.f : 1.f + 2.f * u(rng) - 0.5f;
        // Roughness spans -0.1 to 1.1 with an exact 0 at every eleventh record, and anisotropy
        // below spans -1.5 to 1.5. Whatever the setters do with values past the ends of the usual
        // range has to match on the device as well.
        s.roughness = i % 11 == 0 ? 0.f : u(rng) * 1.2f - 0.1f;
        s.aniso = u(rng) * 3.f - 1.5f;
        s.rotation = i % 5 == 0 ? 0.f : u(rng) * 3.f - 1.f;
        s.kind = uint32_t(i % 6);
    }
    kvn::Buffer<SetterArgs> argBuf;
    upload(argBuf, args);
    kvn::Buffer<ClosureParams> closureBuf;
    closureBuf.allocate(m_device.get(), size_t(n));
    run(setter, {{&argBuf, 0}, {&closureBuf, 0}}, n, n);
    const std::vector<ClosureParams> dev = download(closureBuf, size_t(n));
    for (int i = 0; i < n; ++i)
    {
        ClosureParams h;
        hostSetter(args[size_t(i)], &h);
        // Equality of bytes, not of values: the packed fields have to round the same way on both
        // sides. The index in the message is enough to rebuild the arguments, since the seed is
        // fixed.
        ASSERT_EQ(std::memcmp(&h, &dev[size_t(i)], sizeof h), 0) << i;
    }

    // Every lobe at random directions: value, density, the drawn direction.
    std::vector<float4> dirs;
    // Three entries per closure, in the stride lobeProbe reads: arriving direction, leaving
    // direction, and the two random numbers for the draw.
    for (int i = 0; i < n; ++i)
    {
        dirs.push_back(randomDir(rng));
        dirs.push_back(randomDir(rng));
        dirs.push_back(make_float4(u(rng), u(rng), 0.f, 0.f));
    }
    kvn::Buffer<float4> dirBuf, outBuf;
    upload(dirBuf, dirs);
    outBuf.allocate(m_device.get(), 3 * size_t(n));
    // closureBuf still holds the setter kernel's output and is used here as input without another
    // upload.
    run(lobe, {{&closureBuf, 0}, {&dirBuf, 0}, {&outBuf, 0}}, n, n);
    const std::vector<float4> got = download(outBuf, 3 * size_t(n));
    // The device's normalisation, PI and trigonometry are approximations:
    // peaky lobes (the 0.002 alpha floor) move by up to a few per cent far
    // from their peak.
    auto near = [](float a, float b) { return std::fabs(a - b) <= 3e-2f * std::fmax(1.f, std::fabs(b)); };
    // Counts the draws that pass the filters below, so that the test can't succeed by filtering
    // out nearly everything. The tolerance of near is absolute up to a magnitude of 1 and relative
    // above it: 0.03 around 0.5, but 1.2 around 40.
    int compared = 0;
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const ClosureParams& c = dev[size_t(i)];
        const float4 inVec = dirs[3 * size_t(i)], outVec = dirs[3 * size_t(i) + 1], xi = dirs[3 * size_t(i) + 2];
        float spdf = 0.f;
        const float4 d = brdfSample(&c, inVec, make_float4(0.f, 0.f, 1.f, 0.f), xi.x, xi.y, &spdf);
        const float4 e = brdfEval(&c, inVec, outVec);
        // Layout written by lobeProbe: o[0] is the lobe value, o[1] holds the density at outVec
        // followed by the density the draw reported, and o[2] is the drawn direction.
        const float4* o = &got[3 * size_t(i)];
        ASSERT_TRUE(near(o[0].x, e.x) && near(o[0].y, e.y) && near(o[0].z, e.z)) << o[0].x << " " << e.x;
        ASSERT_TRUE(near(o[1].x, brdfGetPdf(&c, inVec, outVec)))
            << o[1].x << " host " << brdfGetPdf(&c, inVec, outVec) << " type " << int(c.m_type) << " r "
            << loadHalf(c.m_params.m_microfacet.m_roughness) << " rot " << loadHalf(c.m_params.m_microfacet.m_rotation);
        // Whether a draw succeeds must agree exactly, even for the draws whose numbers are left
        // out of the comparison below.
        ASSERT_EQ(o[1].y > 0.f, spdf > 0.f);
        // Near the rim of the cosine lobe's disk (xi.x close to 1) the
        // approximated sine and cosine move the height a long way, and near
        // the geometric plane the push-back of a reflection may differ.
        if (spdf > 0.f && spdf < 1e4f && xi.x < 0.99f && std::fabs(d.z) > 0.05f)
        {
            // Densities of 1e4 and more are left out by the condition above. The direction check
            // that follows accepts a cosine above 0.995, which is an angle of a little under 6
            // degrees.
            ASSERT_TRUE(near(o[1].y, spdf)) << o[1].y << " " << spdf;
            // The device's frames and disk points come from approximated
            // sine and cosine (within 0.0011), which stretched lobes amplify.
            ASSERT_GT(dot3F4(o[2], d) / (length3(o[2]) * length3(d)), 0.995f) << int(c.m_type);
            ++compared;
        }
    }
    // More than 1024 of the 2048 draws must have been compared.
    EXPECT_GT(compared, n / 2);
}

// A reflection draw that crosses the geometric surface (shading normal
// tilted away from it) is moved back above it with the density of the
// unmoved draw: the device, like the host, gives it pdf 0 and no value.
TEST_F(ClosureDeviceParity, DrawsMovedAcrossTheGeometricSurfaceFail)
{
    const kvn::Kernel* k = kernel("listSampleProbe");
    ASSERT_NE(k, nullptr);
    const float4 one = make_float4(1.f, 1.f, 1.f, 1.f);
    const float4 up = make_float4(0.f, 0.f, 1.f, 0.f);
    ClosureParams c;
    std::memset(&c, 0, sizeof c);
    // The shading normal (0.6, 0, 0.8) leans about 37 degrees away from the geometric normal +z.
    // With the arriving direction below, about (0.555, 0, -0.832), the mirror direction is about
    // (0.954, 0, -0.300). It lies under the geometric plane, so draws around it cross the surface.
    setClosureMf(&c, one, one, normalize3(make_float4(0.6f, 0.f, 0.8f, 0.f)), 1.f, 0.9f, 0.f, 0.f, up);
    setPdf(&c, 1.f);
    const float4 inVec = -normalize3(make_float4(-0.2f, 0.f, 0.3f, 0.f));
    // A 64 by 64 grid of cell midpoints, from 0.5/64 to 63.5/64, covers the sample square evenly
    // and avoids exactly 0 and 1.
    const int m = 64, n = m * m;
    std::vector<float4> xis;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            xis.push_back(make_float4((float(i) + 0.5f) / float(m), (float(j) + 0.5f) / float(m), 0.f, 0.f));
    // listSampleProbe reads its arriving direction from xis[n], so this must be appended after the
    // n grid points and before the upload.
    xis.push_back(inVec);
    kvn::Buffer<ClosureParams> closureBuf;
    upload(closureBuf, std::vector<ClosureParams>{c});
    kvn::Buffer<float4> xiBuf, outBuf;
    upload(xiBuf, xis);
    outBuf.allocate(m_device.get(), 2 * size_t(n));
    run(k, {{&closureBuf, 0}, {&xiBuf, 0}, {&outBuf, 0}}, n, n);
    const std::vector<float4> got = download(outBuf, 2 * size_t(n));
    int crossed = 0, kept = 0;
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        // The unmoved draw on the host; only draws well away from the plane
        // are compared (the device's sine and cosine are approximations).
        const ClosureMicrofacetParams& mf = c.m_params.m_microfacet;
        float4 raw = make_float4(0.f, 0.f, 0.f, 0.f);
        float rawPdf = 0.f;
        // Draws directly from the lobe, without the list's side handling. The parameters are
        // decoded from the packed closure, so this draw uses the same rounded roughness, tangent
        // and rotation as the stored record.
        mfSample(0, 1.f, loadHalf(mf.m_roughness), loadHalf(mf.m_anisotropic), decodeDir32(mf.m_tangents),
                 loadHalf(mf.m_rotation), getNG(&c), inVec, &raw, &rawPdf, xis[size_t(i)].x, xis[size_t(i)].y);
        // The lobe itself gave no direction here, so there is nothing to classify.
        if (rawPdf == 0.f) continue;
        const float h = dot3F4(up, normalize3(raw));
        // Starting from -1 means that a pdf left unwritten would fail the comparison with 0 below.
        float pdf = -1.f;
        float4 f[MAX_CLOSURES];
        u32 type = 0, index = 0;
        brdfSampleEach(&c, 1, inVec, up, xis[size_t(i)].x, xis[size_t(i)].y, 0.5f, &pdf, f, &type, &index, false);
        const float4& dev = got[2 * size_t(i) + 1];
        // Draws with a height between -0.05 and 0.05 fall into neither branch, because rounding
        // could put them on different sides on host and device.
        if (h < -0.05f)
        {
            ++crossed;
            ASSERT_EQ(pdf, 0.f);
            ASSERT_EQ(dev.x, 0.f);
            ASSERT_TRUE(dev.y == 0.f && dev.z == 0.f && dev.w == 0.f);
        }
        else if (h > 0.05f && pdf > 0.f)
        {
            ++kept;
            // For draws that stay above the surface, only success is required of the device; the
            // lobe values are compared in the test above.
            ASSERT_GT(dev.x, 0.f);
        }
    }
    // Both branches must have been reached, otherwise the loop would have shown nothing about one
    // of the two cases.
    EXPECT_GT(crossed, 0);
    EXPECT_GT(kept, 0);
}

// One material program, ended by a NODE_NULL record, and the hit it is run for.
struct Fixture
{
    std::vector<MaterialBits> bits;
    ShaderInputs inputs;
};

// Builds one program record. Clearing it first gives defined contents to the bytes that are not
// assigned. In the programs below, textures stand before the node that uses them, while a blend,
// add or select stands before its child closures.
MaterialBits rec(u32 type, u32 mask = 0, u32 uid = 0, u32 slot = TN_INVALID_IDX)
{
    MaterialBits b;
    std::memset(&b, 0, sizeof b);
    b.m_type = type;
    b.m_secondStackIdx = slot;
    b.u.m_uidData.m_childMask = mask;
    b.u.m_uidData.m_uid = uid;
    return b;
}
// The constant shares a union with the mask and uid that rec fills in, so it has to be assigned
// after rec returns.
MaterialBits konst(float x, float y, float z)
{
    MaterialBits b = rec(NODE_CONSTANT_TEXTURE);
    b.u.m_constant = {x, y, z};
    return b;
}

TEST_F(ClosureDeviceParity, InterpreterClosuresAgreeWithTheHost)
{
    const kvn::Kernel* k = kernel("shaderProbe");
    ASSERT_NE(k, nullptr);
    ShaderInputs base;
    std::memset(&base, 0, sizeof base);
    // The shading normal is tilted from the geometric one, and the two tangents below are
    // perpendicular to it: (0, 0.8, -0.6) times (0, 0.6, 0.8) gives 0.48 - 0.48 = 0. The arriving
    // direction meets both normals from the front, which the select program relies on.
    base.m_ns = make_float4(0.f, 0.6f, 0.8f, 0.f);
    base.m_ng = make_float4(0.f, 0.f, 1.f, 0.f);
    base.m_inVec = normalize3(make_float4(0.6f, 0.1f, -0.8f, 0.f));
    base.m_dpdu = make_float4(1.f, 0.f, 0.f, 0.f);
    base.m_dpdv = make_float4(0.f, 0.8f, -0.6f, 0.f);
    base.m_p = make_float4(0.25f, -0.5f, 7.f, 0.f);
    base.m_shapeIdx = 12;
    store4HalfsFromFloat4(make_float4(0.3f, 0.7f, 0.f, 0.f), base.m_uv);

    std::vector<Fixture> fx;
    const MaterialBits end = rec(NODE_NULL);
    // Blend with absorption over a diffuse and an anisotropic microfacet.
    fx.push_back({{konst(0.3f, 0.f, 0.f), konst(1.f, 0.5f, 0.25f), konst(0.7f, 0.f, 0.f),
                   rec(NODE_BLEND_CLOSURE, 0x1fu), konst(0.8f, 0.4f, 0.2f), rec(NODE_CLOSURE_DIFFUSE, 1u),
                   konst(1.5f, 0.f, 0.f), konst(0.4f, 0.f, 0.f), konst(0.6f, 0.f, 0.f), konst(0.3f, 0.f, 0.f),
                   rec(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, 0x3cu), end},
                  base});
    // Eight closures into six, weighted by random lookups and a bump normal.
    {
        Fixture f{{}, base};
        // Seven adds each contribute one diffuse closure, and the last add's remaining child is
        // the bumped diffuse after the loop, giving 8. The list holds 6, so this is the program
        // that puts the guard words to the test.
        for (int i = 0; i < 7; ++i)
        {
            f.bits.push_back(rec(NODE_ADD_CLOSURE, 6u));
            f.bits.push_back(rec(NODE_INPUT_LOOKUP, 0u, i % 2 ? INPUT_SHAPE_RANDOM : INPUT_UV));
            f.bits.push_back(rec(NODE_CLOSURE_DIFFUSE, 1u));
        }
        f.bits.push_back(rec(NODE_INPUT_LOOKUP, 0u, INPUT_UV));
        f.bits.push_back(konst(2.f, 0.f, 0.f));
        f.bits.push_back(konst(4.f, 0.f, 0.f));
        // Mask 7 has three bits set, for the three inputs in front of it: the lookup and the
        // constants 2 and 4. The diffuse after it uses mask 2 instead of 1, taking the result as
        // its normal and not as its colour.
        f.bits.push_back(rec(NODE_BUMP_MAP, 7u));
        f.bits.push_back(rec(NODE_CLOSURE_DIFFUSE, 2u));
        f.bits.push_back(end);
        fx.push_back(f);
    }
    // Select (front at this inVec), emitter, MaterialX dielectric over a
    // diffuse, custom texture 5 as the diffuse colour.
    fx.push_back({{rec(NODE_SELECT_SIDE_CLOSURE, 3u, 8u), rec(NODE_ADD_CLOSURE, 6u), konst(2.f, 2.f, 2.f),
                   rec(NODE_CLOSURE_EMISSIVE, 1u, 1u), rec(MATX_CLOSURE_DIELECTRIC_BRDF, 0u), konst(0.25f, 0.5f, 0.f),
                   rec(NODE_CUSTOM_TEXTURE, 1u, 5u), rec(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, 1u),
                   rec(NODE_OP_MOVE, 0u, 1u), rec(NODE_CLOSURE_TRANSPARENT), end},
                  base});
    // The back side of the same program, and an unhandled node.
    fx.push_back(fx.back());
    // Reversing the arriving direction makes the select take its other child, so the same records
    // yield 1 closure instead of 3.
    fx.back().inputs.m_inVec = -fx.back().inputs.m_inVec;
    fx.push_back({{rec(NODE_AO_MAP), rec(NODE_CLOSURE_DIFFUSE, 1u), end}, base});

    std::vector<MaterialBits> all;
    std::vector<uint32_t> starts;
    std::vector<ShaderInputs> inputs;
    for (const Fixture& f : fx)
    {
        // Each program starts where the previous one ended. With lengths of 12, 27, 11, 11 and 3
        // records, the starts are 0, 12, 39, 50 and 61.
        starts.push_back(uint32_t(all.size()));
        all.insert(all.end(), f.bits.begin(), f.bits.end());
        inputs.push_back(f.inputs);
    }
    const int n = int(fx.size());
    kvn::Buffer<MaterialBits> bitBuf;
    kvn::Buffer<uint32_t> startBuf;
    kvn::Buffer<ShaderInputs> inBuf;
    kvn::Buffer<TextureNodeHeader> headerBuf;
    kvn::Buffer<char> texBuf, auxBuf;
    upload(bitBuf, all);
    upload(startBuf, starts);
    upload(inBuf, inputs);
    // Small placeholders for the three texture arguments. The programs here read no image, and the
    // host call passes null in the same places.
    headerBuf.allocate(m_device.get(), 1);
    texBuf.allocate(m_device.get(), 16);
    auxBuf.allocate(m_device.get(), 16);
    kvn::Buffer<ClosureParams> outBuf;
    kvn::Buffer<int32_t> countBuf;
    outBuf.allocate(m_device.get(), size_t(n) * MAX_CLOSURES);
    // Two integers per program: the closure count and the flag for intact guard words.
    countBuf.allocate(m_device.get(), 2 * size_t(n));
    run(k,
        {{&bitBuf, 0}, {&startBuf, 0}, {&inBuf, 0}, {&headerBuf, 0}, {&texBuf, 0}, {&auxBuf, 0}, {&outBuf, 0},
         {&countBuf, 0}},
        n, n);
    const std::vector<ClosureParams> dev = download(outBuf, size_t(n) * MAX_CLOSURES);
    const std::vector<int32_t> counts = download(countBuf, 2 * size_t(n));

    // In the order of fx: the blend's two lobes, eight closures cut to six, the emitter with the
    // dielectric and the diffuse on the front, the transparent closure on the back, and the
    // diffuse fed by the unhandled node. A new program needs its count added here.
    const int expectCounts[] = {2, 6, 3, 1, 1};
    // Host version of customAdd. The key 5 has to equal both the case label in the custom source
    // and the uid in the program's custom texture record.
    const tnMap<u32, CustomTextureFunc> custom = {
        {5u, [](float* a, float* b, float*, float*, float*, float*, float* r) {
             for (int k = 0; k < 3; ++k) r[k] = a[k] + b[k];
         }}};
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        ShaderInputs in = fx[size_t(i)].inputs;
        // The elements start out zeroed, as the probe's list does on the device.
        std::vector<ClosureParams> host(MAX_CLOSURES);
        const int hc = shaderExec(0, nullptr, nullptr, nullptr, fx[size_t(i)].bits.data(), 0u, &in, host.data(), 0.f,
                                  0.5f, custom, nullptr);
        adjustClosurePdfs(hc, host.data());
        EXPECT_EQ(hc, expectCounts[i]);
        // This one is fatal because the loop below reads hc entries of both lists; with different
        // counts it would compare entries that one side never filled.
        ASSERT_EQ(counts[2 * size_t(i)], hc);
        EXPECT_EQ(counts[2 * size_t(i) + 1], 1) << "guard words overwritten";
        for (int c = 0; c < hc; ++c)
        {
            const ClosureParams& h = host[size_t(c)];
            const ClosureParams& d = dev[size_t(i) * MAX_CLOSURES + size_t(c)];
            EXPECT_EQ(h.m_type, d.m_type);
            EXPECT_EQ(h.m_n, d.m_n);
            // Type, packed normal and parameter bytes must match exactly, while the probability
            // and the coefficients, which accumulate arithmetic through the program, get a
            // tolerance.
            EXPECT_NEAR(loadHalf(h.m_pdf), loadHalf(d.m_pdf), 2e-3f);
            const float4 hc4 = getCoeff(&h), dc4 = getCoeff(&d);
            EXPECT_NEAR(hc4.x, dc4.x, 0.01f * std::fmax(1.f, hc4.x));
            EXPECT_NEAR(hc4.y, dc4.y, 0.01f * std::fmax(1.f, hc4.y));
            EXPECT_NEAR(hc4.z, dc4.z, 0.01f * std::fmax(1.f, hc4.z));
            EXPECT_EQ(std::memcmp(&h.m_params, &d.m_params, sizeof h.m_params), 0);
        }
    }
}

} // namespace
} // namespace nexttest
