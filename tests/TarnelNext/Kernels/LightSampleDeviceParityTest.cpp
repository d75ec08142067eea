// Light samples built on the OpenCL device against the host build of the
// same texts: sphere, disk and mesh-light points (the mesh running its
// emitting material on the device) and environment samples and evaluations
// give the same direction, radiance and pdf within the device's
// trigonometric approximations; a mesh light's material that emits the same
// everywhere gives, from the radiance run once on the host, the very bits of
// its run per sample on the device.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Integrator/ConstantEmission.h"
#include "KvnTestSupport.h"
#include "NextKernelTexts.h"
#include "SmallMeshFixture.h"
#include "TextureFixture.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nexttest::lightsampledevice
{
namespace
{
using namespace TarnelNext;

// kind 0: Light_sample of header `light`; 1: EnvLight_sample; 2:
// EnvLight_evaluate along x at depth 1.
struct ProbeArgs
{
    float4 x, xi;
    u32 light, face, kind, pad;
};

constexpr const char* kProbe = R"CL(
typedef struct ProbeArgs { float4 x, xi; uint light, face, kind, pad; } ProbeArgs;

__kernel void lightProbe(__global const XformNodeHeader* headers, __global const u8* faces, __global const u8* vtx,
                         __global const char* aux, __global const u8* bits, __global const MaterialHeader* mats,
                         __global const TextureNodeHeader* texHeaders, __global const char* texBuffer,
                         __global const u32* uids, __global const float4* emissions, __global const ProbeArgs* args,
                         __global const MeshLightPoints* kept, __global float4* out, int n, int keptLight)
{
    int i = get_global_id(0);
    if (i >= n) return;
    ProbeArgs a = args[i];
    float4 to = (float4)(0.f), cc = (float4)(0.f);
    float pdf = -1.f;
    uint r = 0u;
    if (a.kind == 0u)
    {
        RayCone cone = {0.f, 1.f, 0.f, 0.f};
        cc = Light_sample(i, headers + a.light, faces, vtx, (float4)(0.f, 0.f, 1.f, 0.f), a.x, cone, 0.f, 0.f, 0.f,
                          a.face, a.xi, 0.5f, &to, &pdf, texHeaders, texBuffer, aux, bits, mats, emissions,
                          (int)a.light == keptLight ? kept : 0, OOC_TEX_ARG_LIST_NULL);
    }
    else if (a.kind == 1u)
        r = EnvLight_sample(i, texHeaders, texBuffer, aux, headers, uids, 5, a.xi.xy, a.xi.zw, &to, &cc, &pdf,
                            OOC_TEX_ARG_LIST_NULL);
    else
        r = EnvLight_evaluate(i, uids[0], texHeaders, texBuffer, aux, headers, uids, 5, a.x, &cc, &pdf, 1,
                              OOC_TEX_ARG_LIST_NULL);
    out[2 * i] = to;
    out[2 * i + 1] = (float4)(cc.x, cc.y, pdf, as_float(r));
}

// The points the pass keeps for each face of mesh light `light`.
__kernel void keepProbe(__global const XformNodeHeader* headers, __global const u8* faces, __global const u8* vtx,
                        __global MeshLightPoints* kept, int light)
{
    const int f = get_global_id(0);
    if (f >= (int)headers[light].m_nFaces) return;
    MeshLightFace face;
    MeshLight_loadFacePoints(headers + light, (u32)f, 0.f, faces, vtx, &face);
    MeshLight_keepFacePoints(&face, kept + f);
}
)CL";

// The device's record of one kept face (96 bytes).
struct KeptPoints
{
    float4 p[4], lng;
    float area;
    u32 type, pad[2];
};
static_assert(sizeof(KeptPoints) == 96);

class LightSampleDeviceParity : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    const kvn::Kernel* kernel(const char* name = "lightProbe")
    {
        static const char* const kTexts[] = {
            "KernelDefines", "KernelConstants", "Math",  "Aabb",        "Pixel",        "Types",
            "s_Random",      "Random",          "SoaAccess", "s_Funcs", "s_Ray",        "s_Scene",
            "s_Texture",     "s_TextureOoc",    "s_ClosureParams", "s_Brdf", "Noise",   "s_Sat",
            "s_Builtin",     "s_MatXFuncs",     "s_ShaderExec", "s_LightPdf", "s_Light", "s_EnvLight"};
        std::vector<const char*> sources = nexttest::kernelTexts(kTexts);
        sources.push_back(kProbe);
        return buildKernel("TarnelNextTest/LightSample", name, "-DTN_USE_R_2=1 -DMAX_CLOSURES=6", sources);
    }

    // Runs the probe over args; two float4 per sample (see lightProbe).
    std::vector<float4> probe(const kvn::Kernel* k, const std::vector<XformNodeHeader>& headers,
                              const SmallMeshFixture& mesh, const std::vector<char>& aux, const std::vector<u8>& bits,
                              const MaterialHeader* mats, const TextureSet& tex, const u32* uids,
                              const std::vector<float4>& emissions, const std::vector<ProbeArgs>& args,
                              int keptLight = -1)
    {
        const int n = int(args.size());
        kvn::Buffer<XformNodeHeader> hb;
        kvn::Buffer<u8> fb, vb, bb;
        kvn::Buffer<char> ab, tb;
        kvn::Buffer<MaterialHeader> mh;
        kvn::Buffer<TextureNodeHeader> th;
        kvn::Buffer<u32> ub;
        kvn::Buffer<float4> eb;
        kvn::Buffer<ProbeArgs> pb;
        kvn::Buffer<float4> ob;
        upload(hb, headers.data(), headers.size());
        upload(fb, mesh.faces.data(), mesh.faces.size());
        upload(vb, mesh.vertices.data(), mesh.vertices.size());
        upload(ab, aux.data(), aux.size());
        upload(bb, bits.data(), bits.size());
        upload(mh, mats, 2);
        upload(th, tex.m_headers.data(), tex.m_headers.size());
        upload(tb, tex.m_buffer.data(), tex.m_buffer.size());
        upload(ub, uids, 5);
        upload(eb, emissions.data(), emissions.size());
        upload(pb, args.data(), args.size());
        ob.allocate(m_device.get(), 2 * size_t(n));
        // The kept light's face points, as the device keeps them.
        kvn::Buffer<KeptPoints> kb;
        kb.allocate(m_device.get(), 8);
        float ms = 0.f;
        if (keptLight >= 0)
        {
            const kvn::Kernel* keep = kernel("keepProbe");
            EXPECT_NE(keep, nullptr);
            if (!keep) return {};
            kvn::Launcher launcher(m_device.get(), keep);
            const kvn::BufferInfo bufs[] = {{&hb, 0}, {&fb, 0}, {&vb, 0}, {&kb, 0}};
            launcher.setBuffers(bufs, 4);
            launcher.setConst(keptLight);
            EXPECT_EQ(launcher.launch2D(64, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        }
        kvn::Launcher launcher(m_device.get(), k);
        const kvn::BufferInfo bufs[] = {{&hb, 0}, {&fb, 0}, {&vb, 0}, {&ab, 0}, {&bb, 0}, {&mh, 0}, {&th, 0},
                                        {&tb, 0}, {&ub, 0}, {&eb, 0}, {&pb, 0}, {&kb, 0}, {&ob, 0}};
        launcher.setBuffers(bufs, 13);
        launcher.setConst(n);
        launcher.setConst(keptLight);
        std::vector<float4> out(2 * size_t(n));
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
        m_device->copyD2H(out.data(), &ob, int64_t(out.size() * sizeof(float4)), 0, nullptr);
        m_device->waitForCompletion();
        return out;
    }
};

float4 v(float x, float y, float z, float w = 0.f) { return make_float4(x, y, z, w); }

TEST_F(LightSampleDeviceParity, SamplesAgreeWithTheHost)
{
    const kvn::Kernel* k = kernel();
    ASSERT_NE(k, nullptr);

    // Headers: 0 sphere, 1 disk, 2 a two-face emitting mesh, 3 environment.
    SmallFace tri{{v(-1, -1, 2), v(-1, 1, 2), v(1, 0, 2)}, {}, {v(0, 0, 0), v(0, 1, 0), v(1, 0, 0)}};
    SmallFace quad{{v(3, 0, 1), v(4, 0, 1), v(4, 1, 1), v(3, 1, 1)}, {}, {}};
    const SmallMeshFixture mesh({tri, quad}, 1u);
    std::vector<XformNodeHeader> headers(4);
    for (int l = 0; l < 2; ++l)
    {
        XformNodeHeader& h = headers[size_t(l)];
        h.m_type = NODE_LIGHT;
        h.m_lighttype = l == 0 ? LIGHT_SPHERE : LIGHT_DISK;
        h.m_translation = l == 0 ? v(0.5f, 0, 4) : v(0, 0.5f, 3);
        h.m_quaternion = Tarnel::qtSet({0.1f, 0.2f, 1.f, 0.f}, 0.4f);
        h.m_scale = v(1.f, 0.6f, 1.f);
        h.u.m_lightData.m_radius = 0.8f;
        h.u.m_lightData.m_angle = 1.2f;
        h.u.m_lightData.m_intensity = v(2.f, 3.f, 4.f);
        h.u.m_lightData.m_textureIdx = TN_INVALID_IDX;
    }
    headers[2] = mesh.header;

    TextureSet tex;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(0.f, 1.f), inner(0.05f, 0.95f);
    const int w = 16, hgt = 8;
    std::vector<uint8_t> texels(size_t(4 * w * hgt));
    for (uint8_t& t : texels) t = uint8_t(rng() % 256);
    const u32 envTex = tex.add(header(TEX_RGBA8, TEX_FLAG_RESIDENT, w, hgt), texels);
    std::vector<uint32_t> sat(size_t(w * hgt));
    for (int j = 0; j < hgt; ++j)
        for (int i = 0; i < w; ++i)
        {
            uint32_t x = 1u + rng() % 50u;
            if (i) x += sat[size_t(i - 1 + w * j)];
            if (j) x += sat[size_t(i + w * (j - 1))];
            if (i && j) x -= sat[size_t(i - 1 + w * (j - 1))];
            sat[size_t(i + w * j)] = x;
        }
    std::vector<char> aux(mesh.aux.begin(), mesh.aux.end());
    aux.resize(32, 0);
    const u32 satAt = u32(aux.size());
    aux.resize(aux.size() + 4 * sat.size());
    std::memcpy(aux.data() + satAt, sat.data(), 4 * sat.size());
    XformNodeHeader& env = headers[3];
    env.m_type = NODE_LIGHT;
    env.m_lighttype = LIGHT_IBL;
    env.m_quaternion = Tarnel::qtSet({0.3f, 1.f, 0.f, 0.f}, 0.7f);
    env.m_scale = v(1, 1, 1, 1);
    const float none = std::bit_cast<float>(0xffffffffu);
    env.m_translation1 = env.m_quaternion1 = env.m_scale1 = v(none, 0, 0);
    env.u.m_lightData.m_textureIdx = envTex;
    env.u.m_lightData.m_intensity = v(1.5f, 0, 0);
    env.u.m_userData.m_data[0] = satAt;
    const u32 uids[5] = {3u, 3u, 3u, 3u, 3u};

    // An emitter of radiance 3 as material 1.
    MaterialBits mb[3];
    std::memset(mb, 0, sizeof mb);
    mb[0].m_type = NODE_CONSTANT_TEXTURE;
    mb[0].m_secondStackIdx = TN_INVALID_IDX;
    mb[0].u.m_constant = {3.f, 3.f, 3.f};
    mb[1].m_type = NODE_CLOSURE_EMISSIVE;
    mb[1].m_secondStackIdx = TN_INVALID_IDX;
    mb[1].u.m_uidData.m_childMask = 1u;
    mb[1].u.m_uidData.m_uid = 1u;
    mb[2].m_type = NODE_NULL;
    std::vector<u8> bits(16, 0);
    bits.resize(16 + sizeof mb);
    std::memcpy(bits.data() + 16, mb, sizeof mb);
    MaterialHeader mats[2];
    std::memset(mats, 0, sizeof mats);
    mats[1].m_surface = 16;

    // Heights that see each face from its counted side (a back face from behind).
    const float kHeight[4] = {0.f, 3.f, 4.f, 0.f};
    std::vector<ProbeArgs> args;
    for (int i = 0; i < 1200; ++i)
    {
        ProbeArgs a{};
        a.kind = u32(i % 3 == 0 ? 0 : i % 3);
        a.xi = a.kind == 1 ? v(u(rng), u(rng), inner(rng), inner(rng)) : v(u(rng), u(rng), u(rng), u(rng));
        a.light = u32(i / 3 % 3);
        a.face = a.light == 2 ? u32(i / 9 % 4) : 0u; // faces 2 and 3 are the back sides
        a.x = a.kind == 2 ? normalize3(v(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f))
                          : v(u(rng) - 0.5f, u(rng) - 0.5f, kHeight[a.face]);
        args.push_back(a);
    }
    const int n = int(args.size());

    // No material known to emit the same everywhere: each sample runs it.
    const std::vector<float4> perSample(4, v(0, 0, 0, 0));
    const std::vector<float4> dev = probe(k, headers, mesh, aux, bits, mats, tex, uids, perSample, args);
    ASSERT_FALSE(HasFatalFailure());

    const tnMap<u32, CustomTextureFunc> noCustom;
    // The table the device reads for material 1, and the same samples again.
    float4 e[2];
    ASSERT_TRUE(materialConstantEmission(bits.data(), bits.size(), mats, 2, nullptr, 1u, e, noCustom));
    const std::vector<float4> constant = {v(0, 0, 0, 0), v(0, 0, 0, 0), v(e[0].x, e[0].y, e[0].z, 1.f), e[1]};
    const std::vector<float4> fromTable = probe(k, headers, mesh, aux, bits, mats, tex, uids, constant, args);
    ASSERT_FALSE(HasFatalFailure());
    // And again from the face points kept for the mesh light (translated, so
    // that its corners move to the world), which must change no bit.
    std::vector<XformNodeHeader> shifted = headers;
    shifted[2].m_translation = v(0.25f, -0.5f, 0.125f);
    const std::vector<float4> loadedMoved = probe(k, shifted, mesh, aux, bits, mats, tex, uids, constant, args);
    const std::vector<float4> keptMoved = probe(k, shifted, mesh, aux, bits, mats, tex, uids, constant, args, 2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(keptMoved.size(), loadedMoved.size());
    int meshLit = 0, keptLit = 0;
    for (int i = 0; i < n; ++i)
    {
        const ProbeArgs& a = args[size_t(i)];
        if (a.kind != 0 || a.light != 2) continue;
        const float4 t0 = dev[2 * size_t(i)], t1 = fromTable[2 * size_t(i)];
        const float4 c0 = dev[2 * size_t(i) + 1], c1 = fromTable[2 * size_t(i) + 1];
        // Radiance in x and y, pdf in z: w carries no value for lights.
        EXPECT_EQ(std::memcmp(&t0, &t1, sizeof t0), 0) << i;
        EXPECT_EQ(std::memcmp(&c0, &c1, 3 * sizeof(float)), 0) << i << " face " << a.face;
        if (c0.x > 0.f) ++meshLit;
        const float4 t2 = loadedMoved[2 * size_t(i)], t3 = keptMoved[2 * size_t(i)];
        const float4 c2 = loadedMoved[2 * size_t(i) + 1], c3 = keptMoved[2 * size_t(i) + 1];
        EXPECT_EQ(std::memcmp(&t2, &t3, sizeof t2), 0) << i;
        EXPECT_EQ(std::memcmp(&c2, &c3, 3 * sizeof(float)), 0) << i << " face " << a.face;
        if (c3.x > 0.f) ++keptLit;
    }
    EXPECT_GT(keptLit, 50);
    EXPECT_GT(meshLit, 50);

    int counted[3] = {0, 0, 0}, moved = 0;
    for (int i = 0; i < n; ++i)
    {
        const ProbeArgs& a = args[size_t(i)];
        float4 to = v(0, 0, 0), cc = v(0, 0, 0);
        float pdf = -1.f;
        u32 r = 0u;
        if (a.kind == 0)
        {
            RayCone cone{0.f, 1.f, 0.f, 0.f};
            cc = Light_sample(i, &headers[a.light], mesh.faces.data(), mesh.vertices.data(), v(0, 0, 1), a.x, cone,
                              0.f, 0.f, 0.f, a.face, a.xi, 0.5f, &to, &pdf, tex.m_headers.data(), tex.m_buffer.data(),
                              aux.data(), bits.data(), mats, noCustom, nullptr);
        }
        else if (a.kind == 1)
            r = EnvLight_sample(i, tex.m_headers.data(), tex.m_buffer.data(), aux.data(), headers.data(), uids, 5,
                                make_float2(a.xi.x, a.xi.y), make_float2(a.xi.z, a.xi.w), &to, &cc, &pdf, nullptr);
        else
            r = EnvLight_evaluate(i, uids[0], tex.m_headers.data(), tex.m_buffer.data(), aux.data(), headers.data(),
                                  uids, 5, a.x, &cc, &pdf, 1, nullptr);
        const float4 dt = dev[2 * size_t(i)], dv = dev[2 * size_t(i) + 1];
        EXPECT_EQ(std::bit_cast<u32>(dv.w), r) << i;
        if (std::fabs(dv.z - pdf) > 0.02f * std::fabs(pdf) + 1e-6f)
        {
            // A texel or cone boundary moved by the approximations.
            ++moved;
            continue;
        }
        ++counted[a.kind];
        EXPECT_NEAR(dv.x, cc.x, 0.02f * std::fabs(cc.x) + 1e-5f) << i << " kind " << a.kind;
        EXPECT_NEAR(dv.y, cc.y, 0.02f * std::fabs(cc.y) + 1e-5f) << i;
        if (a.kind != 2 && pdf != 1.f)
        {
            EXPECT_NEAR(length3(dt - to), 0.f, 0.01f * length3(to) + 1e-5f) << i << " kind " << a.kind;
        }
    }
    EXPECT_LE(moved, n / 50);
    for (int c : counted) EXPECT_GT(c, 300);
}

} // namespace
} // namespace nexttest::lightsampledevice
