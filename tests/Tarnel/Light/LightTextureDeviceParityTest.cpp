// The device texture module and the device lights compiled on PoCL give what
// the host textures and lights give: texture fetches over every storage kind,
// wrap mode, filter, mipmap level and gamma; light samples (radiance, vector
// to the light, pdf, singular), environment radiance and pdf, portal
// evaluation and light groups over a table of lights and shading points. The
// lights reach the device through the scene compiler's own serialisation.
#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Light/MeshLight.h"
#include "Light/PointLight.h"
#include "Light/SkyLight.h"
#include "Light/SpotLight.h"
#include "LightTestSupport.h"
#include "Math/VectorMath.h"
#include "Texture/GpuTextureHeader.h"
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"
#include "World/gpu/GpuDataTables.h"

#include "ClKernels/EmbeddedSources.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Tarnel::float2;
using Tarnel::float4;

constexpr const char* kLtdKernels = R"CL(
// queries: (texture, u, v, lod), (dTdx, dTdy); out: the fetch, (lod, 0, 0, 0).
__kernel void ltdTextureKernel(__global const float4* queries, __global float4* out, TEXTURE_ARGS, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 q = queries[2 * i], d = queries[2 * i + 1];
    int t = (int)q.x;
    out[2 * i] = Texture_fetchLod(t, q.y, q.z, q.w, TEXTURE_ARG_LIST);
    out[2 * i + 1] = (float4)(Texture_computeLod(t, d.xy, d.zw, TEXTURE_ARG_LIST), 0.f, 0.f, 0.f);
}

// queries: (position, light), (normal, offset), (random numbers), (direction);
// out: radiance, vector to the light, (pdf, singular, sampled, type),
// (environment radiance rgb, its pdf), (portal radiance rgb, its pdf),
// (portal type, group, pdf of the direction, has portal), for a mesh
// light the face the direction reaches: (its pdf, uv, material index), and
// (the numbers a sample of the light draws, 0, 0, 0).
__kernel void ltdLightKernel(__global const float4* queries, __global float4* out, LIGHT_ARGS, TEXTURE_ARGS, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 p = queries[4 * i], nrm = queries[4 * i + 1], rnd = queries[4 * i + 2], d = queries[4 * i + 3];
    int light = (int)p.w;
    p.w = 0.f;
    float offset = nrm.w;
    nrm.w = 0.f;
    LightSample s;
    bool sampled = uber_light_sample(light, nrm, p, rnd, offset, &s, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    out[8 * i] = s.m_radiance;
    out[8 * i + 1] = s.m_toLight;
    out[8 * i + 2] = (float4)(s.m_pdf, (float)s.m_singular, sampled ? 1.f : 0.f, (float)s.m_type);
    float envPdf;
    float4 env = uber_env_light_getRadiance(light, nrm, d, &envPdf, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    out[8 * i + 3] = (float4)(env.xyz, envPdf);
    float portalPdf;
    int portalType;
    float4 portal = LightEvaluatePortal(light, p, nrm, d, &portalPdf, &portalType, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    out[8 * i + 4] = (float4)(portal.xyz, portalPdf);
    out[8 * i + 5] = (float4)((float)portalType, (float)getLightGroupIdx(light, LIGHT_ARG_LIST),
                              uber_light_getPdf(light, nrm, p, d, LIGHT_ARG_LIST, TEXTURE_ARG_LIST),
                              LightHasPortal(light, LIGHT_ARG_LIST) ? 1.f : 0.f);
    float4 face = (float4)(-1.f);
    float4 point, normal;
    float2 uv;
    int material;
    if (Light_getType(light, LIGHT_ARG_LIST) == LIGHT_MESH &&
        MeshLight_getMaterialInformation(Light_getRecord(light, LIGHT_ARG_LIST), p, p + d * 1000.f, &point, &normal,
                                         &uv, &material))
        face = (float4)(MeshLight_getFacePdf(light, p, point, LIGHT_ARG_LIST), uv, (float)material);
    out[8 * i + 6] = face;
    out[8 * i + 7] = (float4)((float)uber_light_sampleDraws(light, LIGHT_ARG_LIST), 0.f, 0.f, 0.f);
}

// queries: (from, light), (to, -); out: (crossFace parameter > 0, the
// triangle it crossed, meetsFace with the first triangle tried first, with
// the second tried first).
__kernel void ltdFaceKernel(__global const float4* queries, __global float4* out, LIGHT_ARGS, TEXTURE_ARGS, int n)
{
    (void)TEXTURE_ARG_LIST;
    int i = get_global_id(0);
    if (i >= n) return;
    float4 from = queries[2 * i], to = queries[2 * i + 1];
    __global const char* m = Light_getRecord((int)from.w, LIGHT_ARG_LIST);
    from.w = 1.f;
    to.w = 0.f;
    float4 bary;
    bool second;
    const float t = MeshLight_crossFace(m, from, to, &bary, &second);
    out[i] = (float4)(t > 0.f ? 1.f : 0.f, second ? 1.f : 0.f, MeshLight_meetsFace(m, from, to, false) ? 1.f : 0.f,
                      MeshLight_meetsFace(m, from, to, true) ? 1.f : 0.f);
}

// queries: (n), (v); out: (lt_clearSign of them, the three-lane product of
// n with v normalised, the same product as the builtin dot gives it).
__kernel void ltdClearSignKernel(__global const float4* queries, __global float4* out, TEXTURE_ARGS, int n)
{
    (void)TEXTURE_ARG_LIST;
    int i = get_global_id(0);
    if (i >= n) return;
    const float4 a = queries[2 * i], v = queries[2 * i + 1];
    const float4 unit = lt_normalize3(v);
    out[i] = (float4)((float)lt_clearSign(a, v), lt_dot3(a, unit), dot(a.xyz, unit.xyz), 0.f);
}

// queries: (position, light), (normal, offset), (random numbers); out: the
// sample's radiance from uber_light_sample, then from
// uber_light_sampleDeferred (before MeshLight_finishSample) with its
// crossing in w, then after; then how far apart the two vectors to the light
// are, whether both sampled, and the triangle of a quad the segment to the
// sample crosses (MeshLight_crossFace).
__kernel void ltdDeferredKernel(__global const float4* queries, __global float4* out, LIGHT_ARGS, TEXTURE_ARGS, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    float4 p = queries[3 * i], nrm = queries[3 * i + 1], rnd = queries[3 * i + 2];
    const int light = (int)p.w;
    p.w = 0.f;
    const float offset = nrm.w;
    nrm.w = 0.f;
    LightSample whole, part;
    int crossing;
    const bool a = uber_light_sample(light, nrm, p, rnd, offset, &whole, LIGHT_ARG_LIST, TEXTURE_ARG_LIST);
    const bool b = uber_light_sampleDeferred(light, nrm, p, rnd, offset, &part, &crossing, LIGHT_ARG_LIST,
                                             TEXTURE_ARG_LIST);
    out[4 * i] = (float4)(whole.m_radiance.xyz, whole.m_pdf);
    out[4 * i + 1] = (float4)(part.m_radiance.xyz, (float)crossing);
    MeshLight_finishSample(light, p, crossing, &part, LIGHT_ARG_LIST);
    out[4 * i + 2] = (float4)(part.m_radiance.xyz, part.m_pdf);
    const float4 gap = whole.m_toLight - part.m_toLight;
    float4 bary;
    bool second = false;
    const __global char* m = Light_getRecord(light, LIGHT_ARG_LIST);
    (void)MeshLight_crossFace(m, p, p + whole.m_toLight, &bary, &second);
    out[4 * i + 3] = (float4)(fabs(gap.x) + fabs(gap.y) + fabs(gap.z), a == b ? 1.f : 0.f, second ? 1.f : 0.f, 0.f);
}
)CL";

// |a - b| within a relative tolerance (with an absolute floor).
void ltdExpectClose(float got, float want, float rel, const std::string& what)
{
    EXPECT_NEAR(got, want, rel * std::fabs(want) + 2e-5f) << what;
}

void ltdExpectClose3(const float4& got, const float4& want, float rel, const std::string& what)
{
    ltdExpectClose(got.x, want.x, rel, what + " x");
    ltdExpectClose(got.y, want.y, rel, what + " y");
    ltdExpectClose(got.z, want.z, rel, what + " z");
}

float4 ltdNormalize(float4 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l, 0.f};
}

// Deterministic texel values in [0, 1].
float ltdValue(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.f;
}

// The textures as the GPU texture step lays them out: the raw bytes of each
// at a multiple of 16, one header each.
struct LtdTextureBlock
{
    std::vector<char> bytes;
    std::vector<Tarnel::GpuTextureHeader> headers;

    explicit LtdTextureBlock(const std::vector<const Tarnel::TextureBase*>& textures)
    {
        for (const Tarnel::TextureBase* t : textures)
        {
            const uint64_t offset = (bytes.size() + 15) / 16 * 16;
            bytes.resize(offset + t->getRawSize());
            t->getRaw(bytes.data() + offset);
            headers.push_back(Tarnel::GpuTextureHeader::make(*t, offset, Tarnel::TextureGlobals{}));
        }
        bytes.resize(bytes.size() + 16);
    }
};

class LightTextureDeviceParity : public kvntest::ClFixture
{
protected:
    const kvn::Kernel* kernel(const char* name)
    {
        static const std::string text =
            Tarnel::ClKernels::program({"ClCompat.h", "TextureTexel.h", "Texture.cl", "LightMath.cl", "Ibl.cl", "SkyModelRadiance.h",
                                        "Sky.cl", "Light.cl"}) +
            kLtdKernels;
        const char* sources[] = {text.c_str()};
        return m_device->getKernel("TarnelTest/LightTextureParity", name, nullptr, sources, 1, nullptr, 0, true);
    }

    template <typename T>
    void upload(kvn::Buffer<T>& buffer, const void* data, size_t count)
    {
        ClFixture::upload(buffer, static_cast<const T*>(data), count);
    }

    // Runs a kernel over n queries with the texture block (and the light
    // block when given) and returns outPerQuery float4 per query.
    std::vector<float4> run(const char* name, const std::vector<float4>& queries, int n, int outPerQuery,
                            const LtdTextureBlock& textures, const std::vector<Tarnel::int2>* lightHeaders = nullptr,
                            const Tarnel::WorldRTGpuFactoryImpl::ArchiveWriterWOffset* lightData = nullptr)
    {
        const kvn::Kernel* k = kernel(name);
        EXPECT_NE(k, nullptr);
        if (!k) return {};
        kvn::Buffer<float4> query, out;
        kvn::Buffer<char> texels, lights;
        kvn::Buffer<Tarnel::GpuTextureHeader> headers;
        kvn::Buffer<Tarnel::int2> lightHeader;
        kvn::Buffer<float> dataBuffers;
        kvn::Buffer<Tarnel::WorldRTGpu::DataBufferHeader> dataBufferHeaders;
        upload(query, queries.data(), queries.size());
        out.allocate(m_device.get(), static_cast<size_t>(n * outPerQuery));
        upload(texels, textures.bytes.data(), textures.bytes.size());
        upload(headers, textures.headers.data(), textures.headers.size());
        upload(dataBuffers, nullptr, 0);
        upload(dataBufferHeaders, nullptr, 0);
        std::vector<kvn::BufferInfo> buffers = {{&query, 0}, {&out, 0}};
        if (lightHeaders)
        {
            upload(lightHeader, lightHeaders->data(), lightHeaders->size());
            upload(lights, lightData->getData(), static_cast<size_t>(lightData->getSize()));
            buffers.push_back({&lightHeader, 0});
            buffers.push_back({&lights, 0});
        }
        buffers.insert(buffers.end(), {{&texels, 0}, {&headers, 0}, {&dataBuffers, 0}, {&dataBufferHeaders, 0}});
        kvn::Launcher launcher(m_device.get(), k);
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        launcher.setConst(n);
        float ms = 0;
        EXPECT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        std::vector<float4> got(static_cast<size_t>(n * outPerQuery));
        m_device->copyD2H(got.data(), &out, static_cast<int64_t>(got.size() * sizeof(float4)), 0, nullptr);
        m_device->waitForCompletion();
        return got;
    }
};

// Fills a texture of any kind from float texels in [0, 1].
template <typename Tex, typename T, typename Make>
Tex* ltdMakeTexture(int w, int h, uint32_t seed, Make make)
{
    std::vector<T> pixels;
    for (int i = 0; i < w * h; ++i)
    {
        const float r = ltdValue(seed), g = ltdValue(seed), b = ltdValue(seed), a = ltdValue(seed);
        pixels.push_back(make(r, g, b, a));
    }
    auto* t = new Tex();
    EXPECT_EQ(t->load(pixels.data(), {w, h}), 0);
    return t;
}

Tarnel::u8x4 ltdByte4(float r, float g, float b, float a)
{
    return Tarnel::make_u8x4(static_cast<uint8_t>(r * 255.f), static_cast<uint8_t>(g * 255.f),
                             static_cast<uint8_t>(b * 255.f), static_cast<uint8_t>(a * 255.f));
}

TEST_F(LightTextureDeviceParity, TextureFetchesMatchTheHostTextures)
{
    using Tarnel::TextureBase;
    const uint32_t linear = Tarnel::TEXTURE_FILTER_LINEAR;
    struct Case
    {
        TextureBase* texture;
        uint32_t options;
        bool mipmaps;
        float gamma;
        float lodOffset;
    };
    auto f4 = [](float r, float g, float b, float a) { return float4{r, g, b, a}; };
    auto h4 = [](float r, float g, float b, float a) { return Tarnel::make_half4(r, g, b, a); };
    auto u8 = [](float r, float, float, float) { return static_cast<unsigned char>(r * 255.f); };
    auto h1 = [](float r, float, float, float) { return Tarnel::half(r); };
    std::vector<Case> cases = {
        // Bilinear repeat through the fast path, three levels.
        {ltdMakeTexture<Tarnel::Texture2DFloat4, float4>(16, 8, 1, f4), linear | Tarnel::TEXTURE_WRAP_REPEAT, true,
         -1.f, 0.f},
        {ltdMakeTexture<Tarnel::Texture2DFloat4, float4>(8, 8, 2, f4), linear | Tarnel::TEXTURE_WRAP_MIRRORED_REPEAT,
         true, -1.f, 0.f},
        // A size raised to multiples of 4, with a gamma of its own.
        {ltdMakeTexture<Tarnel::Texture2DHalf4, Tarnel::half4>(6, 5, 3, h4), linear | Tarnel::TEXTURE_WRAP_CLAMP_TO_EDGE,
         false, 2.2f, 0.f},
        {ltdMakeTexture<Tarnel::Texture2DRgba8, Tarnel::u8x4>(8, 8, 4, ltdByte4),
         Tarnel::TEXTURE_FILTER_NEAREST | Tarnel::TEXTURE_WRAP_CLAMP_TO_BORDER, true, -1.f, 0.f},
        {ltdMakeTexture<Tarnel::Texture2DR8, unsigned char>(8, 8, 5, u8), linear | Tarnel::TEX_WRAP_CLAMP_ZERO, false,
         -1.f, 0.f},
        {ltdMakeTexture<Tarnel::Texture2DHalf, Tarnel::half>(8, 8, 6, h1), linear | Tarnel::TEX_WRAP_CLAMP_ONE, true,
         -1.f, 0.5f},
        {ltdMakeTexture<Tarnel::TextureBc, Tarnel::u8x4>(8, 8, 7, ltdByte4), linear | Tarnel::TEXTURE_WRAP_REPEAT, true,
         0.8f, 0.f},
        {ltdMakeTexture<Tarnel::TextureBc, Tarnel::u8x4>(6, 8, 8, ltdByte4), linear | Tarnel::TEX_WRAP_CLAMP_ONE, false,
         -1.f, 0.f},
        // No filter and no wrap bit: nearest texel, clamped to the edge.
        {ltdMakeTexture<Tarnel::Texture2DFloat4, float4>(8, 8, 9, f4), 0u, true, -1.f, 0.f},
    };
    std::vector<const TextureBase*> textures;
    for (Case& c : cases)
    {
        c.texture->m_options = c.options;
        c.texture->m_gamma = c.gamma;
        c.texture->m_lodOffset = c.lodOffset;
        c.texture->toggleMipmap(c.mipmaps);
        c.texture->compile();
        textures.push_back(c.texture);
    }
    const auto* bc = dynamic_cast<const Tarnel::TextureBc*>(cases[6].texture);
    ASSERT_NE(bc, nullptr);
    EXPECT_TRUE(bc->isCompressed());
    EXPECT_GT(cases[0].texture->m_maxLodLevel, 2);
    const LtdTextureBlock block(textures);

    const float us[] = {-0.37f, 0.03f, 0.26f, 0.5f, 0.81f, 0.999f, 1.42f};
    const float lods[] = {-0.5f, 0.f, 0.4f, 1.f, 1.7f};
    const float2 footprints[][2] = {{{0.f, 0.f}, {0.f, 0.f}},
                                    {{0.01f, 0.f}, {0.f, 0.02f}},
                                    {{0.2f, 0.1f}, {-0.05f, 0.3f}},
                                    {{3.f, 0.f}, {0.f, 1.f}}};
    std::vector<float4> queries;
    std::vector<float4> want;
    for (size_t t = 0; t < cases.size(); ++t)
    {
        const TextureBase* tex = cases[t].texture;
        const int levels = tex->m_maxLodLevel;
        const float gamma = block.headers[t].m_gamma;
        int k = 0;
        for (const float u : us)
            for (const float v : us)
                for (const float lod : lods)
                {
                    if (lod > static_cast<float>(levels - 1)) continue;
                    const float2* f = footprints[k++ % 4];
                    queries.push_back({static_cast<float>(t), u, v + 0.013f, lod});
                    queries.push_back({f[0].x, f[0].y, f[1].x, f[1].y});
                    // Below level 0 the device reads level 0, where the
                    // host extrapolates past it (to negative colours that
                    // the gamma turns into NaN).
                    float4 c = tex->fetchLerp(u, v + 0.013f, std::max(lod, 0.f));
                    if (gamma != 1.f) c = {std::pow(c.x, gamma), std::pow(c.y, gamma), std::pow(c.z, gamma), c.w};
                    want.push_back(c);
                    want.push_back({tex->computeLod(f[0], f[1]), 0.f, 0.f, 0.f});
                }
    }
    const int n = static_cast<int>(queries.size() / 2);
    const std::vector<float4> got = run("ltdTextureKernel", queries, n, 2, block);
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < n; ++i)
    {
        const float4& q = queries[2 * static_cast<size_t>(i)];
        const std::string what = "texture " + std::to_string(static_cast<int>(q.x)) + " at (" + std::to_string(q.y) +
                                 ", " + std::to_string(q.z) + ") lod " + std::to_string(q.w);
        ltdExpectClose3(got[2 * i], want[2 * i], 2e-4f, what);
        ltdExpectClose(got[2 * i].w, want[2 * i].w, 2e-4f, what + " w");
        ltdExpectClose(got[2 * i + 1].x, want[2 * i + 1].x, 1e-4f, what + " computed lod");
    }
    for (Case& c : cases) c.texture->removeReference();
}

// A mesh-light face of corners p (a quad when four are given).
Tarnel::MeshLight* ltdMeshLight(std::vector<float4> p, float4 intensity, int group)
{
    auto* m = new Tarnel::MeshLight();
    m->m_faceType = p.size() == 4 ? Tarnel::MeshLight::FACE_QUAD : Tarnel::MeshLight::FACE_TRIANGLE;
    for (size_t k = 0; k < p.size(); ++k)
    {
        m->m_p[k] = p[k];
        m->m_uv[k] = {0.1f * static_cast<float>(k), 1.f - 0.2f * static_cast<float>(k)};
    }
    const float4 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float4 c = Tarnel::cross3(e1, e2);
    float area = 0.5f * Tarnel::length3(c);
    if (p.size() == 4) area += 0.5f * Tarnel::length3(Tarnel::cross3(p[2] - p[0], p[3] - p[0]));
    m->m_area = area;
    m->m_normal = ltdNormalize(c);
    m->setIntensity(intensity);
    m->m_lightGroup = group;
    m->setMaterialDesc(m, 4);
    return m;
}

// A point inside the face, away from its edges and from a quad's diagonal
// (where the two builds may round a ray onto different triangles).
// The device radiance for the host's: an image light with a shader (also
// seen through a portal) gives its intensity scale alone, the shader adding
// the image's colour in the shading stages; any other light the host value.
float4 ltdDeviceRadiance(const Tarnel::LightBase* light, const float4& host)
{
    const auto* mesh = dynamic_cast<const Tarnel::MeshLight*>(light);
    const auto* ibl = dynamic_cast<const Tarnel::Ibl*>(mesh && mesh->hasEnvLight() ? mesh->getEnvLight() : light);
    if (!ibl || ibl->m_shaderIdx == 0xFFFFFFFFu || (host.x == 0.f && host.y == 0.f && host.z == 0.f)) return host;
    return ibl->getIntensityValue();
}

float4 ltdInside(const Tarnel::MeshLight& m)
{
    const float quad[] = {0.4f, 0.3f, 0.2f, 0.1f}, tri[] = {0.5f, 0.3f, 0.2f};
    float4 s = {0.f, 0.f, 0.f, 0.f};
    for (int k = 0; k < (m.isQuad() ? 4 : 3); ++k) s = s + m.m_p[k] * (m.isQuad() ? quad[k] : tri[k]);
    return s;
}

TEST_F(LightTextureDeviceParity, LightsMatchTheHostLights)
{
    using namespace Tarnel;
    // Textures: the environment image (a bright patch for the importance
    // map) and the photometric profile, registered in this order.
    auto* system = new TarnelTest::ListTextureSystem;
    auto* env = ltdMakeTexture<Texture2DFloat4, float4>(16, 8, 11, [](float r, float g, float b, float a) {
        return float4{r, g, b, a};
    });
    for (int y = 2; y < 4; ++y)
        for (int x = 4; x < 8; ++x) env->m_texels[Texture2DFloat4::getIdx(x, y, env->m_res)] = {9.f, 7.f, 5.f, 1.f};
    auto* profile = ltdMakeTexture<Texture2DFloat4, float4>(8, 4, 12, [](float r, float g, float b, float a) {
        return float4{r, g, b, a};
    });
    system->pushBack(env);
    system->pushBack(profile);
    env->removeReference();
    profile->removeReference();

    std::vector<LightBase*> lights;
    auto* point = new PointLight({5.f, 4.f, 3.f, 1.f});
    point->m_translation = {1.f, 2.f, 3.f, 1.f};
    point->m_lightGroup = 2;
    lights.push_back(point);

    auto* spot = new SpotLight();
    spot->m_translation = {0.f, 3.f, 0.f, 1.f};
    spot->setDirection({0.f, -1.f, 0.f, 0.f});
    spot->setFallOff(0.95f, 0.7f);
    spot->setIntensity({2.f, 3.f, 4.f, 1.f});
    lights.push_back(spot);

    auto* sun = new DirectionalLight();
    sun->m_translation = {0.3f, 1.f, 0.2f, 0.f};
    sun->setAngle(0.1f);
    sun->setIntensity({1.f, 0.9f, 0.8f, 1.f});
    lights.push_back(sun);

    auto* flat = new DirectionalLight();
    flat->m_translation = {-0.5f, 2.f, 0.f, 0.f};
    flat->setAngle(0.f);
    lights.push_back(flat);

    // Turned by their rotations: the device reads the turned vectors from the
    // record, the host samples them.
    auto* turnedSpot = new SpotLight();
    turnedSpot->m_translation = {0.f, 3.f, 0.f, 1.f};
    turnedSpot->m_quaternion = {0.f, 0.f, std::sin(0.4f), std::cos(0.4f)};
    turnedSpot->setDirection({-0.7f, -0.7f, 0.f, 0.f});
    turnedSpot->setFallOff(0.99f, 0.6f);
    lights.push_back(turnedSpot);

    auto* turnedSun = new DirectionalLight();
    turnedSun->m_translation = {1.5f, 0.5f, 0.f, 0.f};
    const float sx = std::sin(0.3f), sz = std::sin(0.4f);
    turnedSun->m_quaternion = {sx, 0.f, sz, std::sqrt(1.f - sx * sx - sz * sz)};
    turnedSun->setAngle(0.05f);
    lights.push_back(turnedSun);

    // A triangle facing down from y = 3, a quad facing up from y = -2.
    auto* tri = ltdMeshLight({{-1.f, 3.f, -1.f, 1.f}, {1.f, 3.f, -1.f, 1.f}, {0.f, 3.f, 1.f, 1.f}}, {3.f, 2.f, 1.f, 0.f}, 1);
    lights.push_back(tri);
    auto* quad = ltdMeshLight({{-1.f, -2.f, -1.f, 1.f}, {-1.f, -2.f, 1.f, 1.f}, {1.f, -2.f, 1.f, 1.f}, {1.f, -2.f, -1.f, 1.f}},
                              {0.5f, 1.f, 1.5f, 0.f}, 3);
    lights.push_back(quad);

    auto* ibl = new Ibl();
    ibl->setTexture(env);
    ibl->m_shaderIdx = 3;
    ibl->m_lightGroup = 1;
    ibl->m_quaternion = {0.f, std::sin(0.35f), 0.f, std::cos(0.35f)};
    ibl->setIntensity({1.5f, 1.5f, 1.5f, 1.5f});
    lights.push_back(ibl);
    const int iblIndex = static_cast<int>(lights.size()) - 1;

    auto* cosineIbl = new Ibl();
    cosineIbl->setTexture(env);
    cosineIbl->m_shaderIdx = 4;
    cosineIbl->setUseIS(false);
    lights.push_back(cosineIbl);

    auto* sky = new SkyLight();
    sky->setDirection(ltdNormalize({0.3f, 0.6f, 0.5f, 0.f}));
    sky->m_quaternion = {std::sin(0.2f), 0.f, 0.f, std::cos(0.2f)};
    sky->setIntensity({0.7f, 0.7f, 0.7f, 0.7f});
    lights.push_back(sky);

    auto* gonio = new GonioPhotometricLight();
    gonio->setTexture(system, profile);
    gonio->m_translation = {-1.f, 1.5f, 0.5f, 1.f};
    gonio->m_quaternion = {0.f, 0.f, std::sin(0.3f), std::cos(0.3f)};
    gonio->setIntensity({2.f, 2.f, 1.f, 1.f});
    lights.push_back(gonio);

    // A portal of the image light at x = 3, facing -x.
    auto* portal = ltdMeshLight({{3.f, -1.f, -1.f, 1.f}, {3.f, -1.f, 1.f, 1.f}, {3.f, 1.f, 1.f, 1.f}, {3.f, 1.f, -1.f, 1.f}},
                                {0.f, 0.f, 0.f, 0.f}, 0);
    portal->setEnvLight(ibl, iblIndex);
    lights.push_back(portal);

    for (LightBase* l : lights) l->compile(nullptr);
    Array<LightBase*> list;
    for (LightBase* l : lights) ASSERT_TRUE(list.pushBack(l));
    WorldRTGpuFactoryImpl::ArchiveWriterWOffset archive(1 << 20);
    Array<int2> headers;
    GpuDataTables::serializeLights(list, system, archive, headers);
    const std::vector<int2> header(headers.getPtr(), headers.getPtr() + headers.getSize());
    const LtdTextureBlock block({env, profile});

    struct Point
    {
        float4 position, normal;
        std::vector<float> draws; // in the order the host light draws them
    };
    const Point points[] = {
        {{0.2f, 0.1f, -0.3f, 1.f}, {0.f, 1.f, 0.f, 0.f}, {0.13f, 0.71f, 0.42f}},
        {{-1.5f, 0.4f, 2.f, 1.f}, ltdNormalize({1.f, 1.f, 0.f, 0.f}), {0.88f, 0.05f, 0.93f}},
        {{0.3f, 4.f, 0.2f, 1.f}, {0.f, -1.f, 0.f, 0.f}, {0.5f, 0.37f, 0.61f}}, // above the triangle: its back
        {{2.f, -1.f, 0.5f, 1.f}, ltdNormalize({-0.2f, 0.3f, -1.f, 0.f}), {0.27f, 0.94f, 0.08f}},
    };
    const float4 fixedDirection = ltdNormalize({0.3f, 0.8f, -0.5f, 0.f});
    std::vector<float4> queries;
    for (size_t l = 0; l < lights.size(); ++l)
        for (const Point& p : points)
        {
            const auto* mesh = dynamic_cast<const MeshLight*>(lights[l]);
            const float4 d = mesh ? ltdNormalize(ltdInside(*mesh) - p.position) : fixedDirection;
            float4 pos = p.position;
            pos.w = static_cast<float>(l);
            float4 nrm = p.normal;
            nrm.w = mesh ? 0.001f : 0.f;
            queries.insert(queries.end(), {pos, nrm, {p.draws[1], p.draws[0], p.draws[2], 0.f}, d});
        }
    const int n = static_cast<int>(queries.size() / 4);
    const std::vector<float4> got = run("ltdLightKernel", queries, n, 8, block, &header, &archive);
    ASSERT_EQ(got.size(), static_cast<size_t>(n) * 8);

    for (int i = 0; i < n; ++i)
    {
        const size_t l = static_cast<size_t>(i) / std::size(points);
        const Point& p = points[static_cast<size_t>(i) % std::size(points)];
        const LightBase* light = lights[l];
        const float4 d = queries[4 * static_cast<size_t>(i) + 3];
        const float offset = queries[4 * static_cast<size_t>(i) + 1].w;
        const float4* g = &got[8 * static_cast<size_t>(i)];
        const std::string what = "light " + std::to_string(l) + " point " + std::to_string(i % std::size(points));

        TarnelTest::SequenceRng rng(p.draws);
        float4 toLight;
        float pdf = -1.f;
        const float4 radiance = light->sample(p.normal, p.position, toLight, pdf, offset, rng);
        ltdExpectClose3(g[0], ltdDeviceRadiance(light, radiance), 1e-3f, what + " radiance");
        ltdExpectClose3(g[1], toLight, 1e-4f, what + " vector to the light");
        ltdExpectClose(g[2].x, pdf, 1e-3f, what + " pdf");
        EXPECT_EQ(g[2].y, light->isSingular() ? 1.f : 0.f) << what;
        EXPECT_EQ(g[2].z, 1.f) << what << " sampled";
        EXPECT_EQ(g[2].w, static_cast<float>(light->getLightType())) << what;

        const bool environmental = light->isEnvironmental();
        const float4 envRadiance = environmental ? light->getIntensity(p.position, d) : float4{0.f, 0.f, 0.f, 0.f};
        const float envPdf = environmental ? light->getPdf(p.normal, p.position, d) : 0.f;
        ltdExpectClose3(g[3], ltdDeviceRadiance(light, envRadiance), 1e-3f, what + " environment radiance");
        ltdExpectClose(g[3].w, envPdf, 1e-3f, what + " environment pdf");

        const auto* mesh = dynamic_cast<const MeshLight*>(light);
        const bool hasPortal = mesh && mesh->hasEnvLight();
        const LightBase* through = hasPortal ? mesh->getEnvLight() : nullptr;
        ltdExpectClose3(g[4], through ? ltdDeviceRadiance(through, through->getIntensity(p.position, d)) : float4{0.f, 0.f, 0.f, 0.f}, 1e-3f,
                        what + " portal radiance");
        ltdExpectClose(g[4].w, through ? through->getPdf(p.normal, p.position, d) : 0.f, 1e-3f, what + " portal pdf");
        EXPECT_EQ(g[5].x, through ? static_cast<float>(through->getLightType()) : -1.f) << what;
        EXPECT_EQ(g[5].y, light->getLightType() == LIGHT_SKY ? -1.f : static_cast<float>(light->m_lightGroup)) << what;
        const float dirPdf = (mesh || environmental) ? light->getPdf(p.normal, p.position, d) : 0.f;
        ltdExpectClose(g[5].z, dirPdf, 1e-3f, what + " pdf of the direction");
        EXPECT_EQ(g[5].w, hasPortal ? 1.f : 0.f) << what;

        float2 uv;
        if (mesh && mesh->getUV(uv, p.position, d * 1000.f))
        {
            ltdExpectClose(g[6].x, mesh->getPdf(p.normal, p.position, d), 1e-3f, what + " face pdf");
            ltdExpectClose(g[6].y, uv.x, 1e-4f, what + " face u");
            ltdExpectClose(g[6].z, uv.y, 1e-4f, what + " face v");
            EXPECT_EQ(g[6].w, 4.f) << what;
        }
        else
            EXPECT_EQ(g[6].x, -1.f) << what << " no face";
        // As many numbers as the host light drew: a path's later draws then
        // take the same dimensions of its sequence on both worlds.
        EXPECT_EQ(g[7].x, static_cast<float>(rng.drawn())) << what << " numbers drawn";
    }
    // The table reaches the cases that matter: a face seen from behind, a
    // portal that carries the image's radiance.
    const size_t triBack = 4 * std::size(points) + 2;
    EXPECT_EQ(got[8 * triBack].x, 0.f);
    EXPECT_GT(got[8 * triBack + 2].x, 0.f);
    EXPECT_GT(got[8 * (std::size(points) * (lights.size() - 1)) + 4].x, 0.f);
    for (auto it = lights.rbegin(); it != lights.rend(); ++it) (*it)->removeReference();
    system->removeReference();
}

// Whether a segment crosses a mesh-light face comes out the same whichever
// triangle of a quad is tried first, and the same as the crossing the face's
// parameter gives; a sample whose crossing is left to the caller ends as the
// whole sample does once it is found, and names the triangle it lies in.
TEST_F(LightTextureDeviceParity, FaceCrossingsAgreeWhicheverTriangleComesFirst)
{
    using namespace Tarnel;
    // A quad facing up from y = -2 (its first triangle p0, p1, p2 on the
    // side x < z) and a triangle facing down from y = 3.
    auto* quad = ltdMeshLight({{-1.f, -2.f, -1.f, 1.f}, {-1.f, -2.f, 1.f, 1.f}, {1.f, -2.f, 1.f, 1.f}, {1.f, -2.f, -1.f, 1.f}},
                              {0.5f, 1.f, 1.5f, 0.f}, 0);
    auto* tri = ltdMeshLight({{-1.f, 3.f, -1.f, 1.f}, {1.f, 3.f, -1.f, 1.f}, {0.f, 3.f, 1.f, 1.f}}, {3.f, 2.f, 1.f, 0.f}, 1);
    const std::vector<LightBase*> lights = {quad, tri};
    for (LightBase* l : lights) l->compile(nullptr);
    Array<LightBase*> list;
    for (LightBase* l : lights) ASSERT_TRUE(list.pushBack(l));
    WorldRTGpuFactoryImpl::ArchiveWriterWOffset archive(1 << 16);
    Array<int2> headers;
    GpuDataTables::serializeLights(list, nullptr, archive, headers);
    const std::vector<int2> header(headers.getPtr(), headers.getPtr() + headers.getSize());
    const LtdTextureBlock block({});

    // Segments toward the faces (the line counts, not the segment): crosses
    // 1 or 0, or -1 where the answer rests on rounding at an edge and only
    // the three must agree.
    struct Segment
    {
        int light;
        float4 from, to;
        int crosses;
    };
    const Segment segments[] = {
        {0, {-0.5f, 0.f, 0.4f, 0.f}, {-0.5f, -2.f, 0.4f, 0.f}, 1},  // inside the first triangle
        {0, {0.5f, 0.f, -0.4f, 0.f}, {0.5f, -2.f, -0.4f, 0.f}, 1},  // inside the second
        {0, {0.f, 1.f, 0.f, 0.f}, {0.6f, -2.f, -0.5f, 0.f}, 1},     // slanted, into the second
        {0, {0.2f, 0.f, 0.7f, 0.f}, {0.2f, -1.f, 0.7f, 0.f}, 1},    // stopping short of the first
        {0, {0.3f, 0.f, 0.3f, 0.f}, {0.3f, -2.f, 0.3f, 0.f}, -1},   // on the diagonal
        {0, {1.f, 0.f, 0.2f, 0.f}, {1.f, -2.f, 0.2f, 0.f}, -1},     // on an edge
        {0, {1.5f, 0.f, 0.f, 0.f}, {1.5f, -2.f, 0.f, 0.f}, 0},      // beside the second triangle
        {0, {-1.2f, 0.f, 0.5f, 0.f}, {-1.2f, -2.f, 0.5f, 0.f}, 0},  // beside the first
        {0, {0.2f, 0.f, -0.1f, 0.f}, {0.2f, 1.f, -0.1f, 0.f}, 0},   // away from the face
        {0, {0.f, 0.f, 0.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, 0},         // parallel to it
        {1, {0.f, 0.f, -0.5f, 0.f}, {0.f, 3.f, -0.5f, 0.f}, 1},     // into the triangle
        {1, {0.9f, 0.f, 0.8f, 0.f}, {0.9f, 3.f, 0.8f, 0.f}, 0},     // beside it
    };
    std::vector<float4> faceQueries;
    for (const Segment& seg : segments)
    {
        float4 from = seg.from;
        from.w = static_cast<float>(seg.light);
        faceQueries.insert(faceQueries.end(), {from, seg.to});
    }
    const int n = static_cast<int>(std::size(segments));
    const std::vector<float4> faces = run("ltdFaceKernel", faceQueries, n, 1, block, &header, &archive);
    ASSERT_EQ(faces.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const std::string what = "segment " + std::to_string(i);
        if (segments[i].crosses >= 0) EXPECT_EQ(faces[i].x, static_cast<float>(segments[i].crosses)) << what;
        EXPECT_EQ(faces[i].z, faces[i].x) << what << " first triangle first";
        EXPECT_EQ(faces[i].w, faces[i].x) << what << " second triangle first";
    }
    // The table reaches both triangles of the quad.
    EXPECT_EQ(faces[0].y, 0.f);
    EXPECT_EQ(faces[1].y, 1.f);

    // Samples from points in front of the quad (draws on either side of its
    // diagonal), behind it, and in front of the triangle.
    struct Draw
    {
        int light;
        float4 position, normal, rnd;
        bool front;
    };
    const Draw draws[] = {
        {0, {0.2f, 1.f, 0.1f, 0.f}, {0.f, -1.f, 0.f, 0.001f}, {0.2f, 0.7f, 0.f, 0.f}, true},
        {0, {-0.4f, 2.f, 0.6f, 0.f}, {0.f, -1.f, 0.f, 0.001f}, {0.9f, 0.3f, 0.f, 0.f}, true},
        {0, {3.f, 0.5f, -2.f, 0.f}, {-1.f, 0.f, 0.f, 0.001f}, {0.55f, 0.45f, 0.f, 0.f}, true},
        {0, {0.1f, -3.f, 0.2f, 0.f}, {0.f, 1.f, 0.f, 0.001f}, {0.4f, 0.6f, 0.f, 0.f}, false},
        {1, {0.1f, 1.f, -0.2f, 0.f}, {0.f, 1.f, 0.f, 0.001f}, {0.3f, 0.6f, 0.f, 0.f}, true},
    };
    std::vector<float4> drawQueries;
    for (const Draw& d : draws)
    {
        float4 p = d.position;
        p.w = static_cast<float>(d.light);
        drawQueries.insert(drawQueries.end(), {p, d.normal, d.rnd});
    }
    const int m = static_cast<int>(std::size(draws));
    const std::vector<float4> got = run("ltdDeferredKernel", drawQueries, m, 4, block, &header, &archive);
    ASSERT_EQ(got.size(), static_cast<size_t>(m) * 4);
    for (int i = 0; i < m; ++i)
    {
        const std::string what = "draw " + std::to_string(i);
        const float4* g = &got[4 * static_cast<size_t>(i)];
        // Left to the caller where the face is seen from the front, with no
        // radiance until it is found; the whole sample once it is.
        EXPECT_EQ(g[1].w >= 0.f, draws[i].front) << what << " crossing left to the caller";
        EXPECT_EQ(g[1].x, 0.f) << what;
        EXPECT_EQ(g[0].x > 0.f, draws[i].front) << what << " lit";
        for (int k = 0; k < 3; ++k) EXPECT_EQ((&g[2].x)[k], (&g[0].x)[k]) << what << " radiance lane " << k;
        EXPECT_EQ(g[2].w, g[0].w) << what << " pdf";
        EXPECT_EQ(g[3].x, 0.f) << what << " vector to the light";
        EXPECT_EQ(g[3].y, 1.f) << what << " sampled alike";
        // The triangle named is the one the segment to the sample crosses.
        if (draws[i].front && draws[i].light == 0) EXPECT_EQ(g[3].z, g[1].w) << what << " triangle";
    }
    EXPECT_EQ(got[1].w, 0.f) << "draw 0: y above x, the first triangle";
    EXPECT_EQ(got[4 + 1].w, 1.f) << "draw 1: x above y, the second triangle";
    for (auto it = lights.rbegin(); it != lights.rend(); ++it) (*it)->removeReference();
}

// Where the sign of a product with a vector as it is claims to be clear, it
// is the sign of the product with the vector normalised (both sums the
// light code reads it from), over vectors of every length and products
// within rounding of 0 (and vectors long enough for the normalisation to
// overflow to zero); it is clear for ordinary vectors, and left to the
// caller for vectors too short, too long or not finite.
TEST_F(LightTextureDeviceParity, ClearSignsAgreeWithTheNormalisedProduct)
{
    uint32_t state = 11u;
    auto unit = [&state]() {
        for (;;)
        {
            const float x = 2.f * ltdValue(state) - 1.f, y = 2.f * ltdValue(state) - 1.f,
                        z = 2.f * ltdValue(state) - 1.f;
            const float l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1f && l <= 1.f) return float4{x / l, y / l, z / l, 0.f};
        }
    };
    // A vector at a tilt from the plane normal to n (the product is about
    // the tilt times the length), of length 10^e.
    struct Case
    {
        float4 n, v;
        bool ordinary; // a clear sign is expected
    };
    std::vector<Case> cases;
    for (int k = 0; k < 6000; ++k)
    {
        const float4 n = unit(), t = unit();
        const float along = t.x * n.x + t.y * n.y + t.z * n.z;
        const float4 side = {t.x - along * n.x, t.y - along * n.y, t.z - along * n.z, 0.f};
        const float e = -14.f + 43.f * ltdValue(state);
        const float tilt = (k % 3 == 0 ? 1.f : std::pow(10.f, -10.f + 8.f * ltdValue(state))) *
                           (ltdValue(state) < 0.5f ? -1.f : 1.f);
        const float length = std::pow(10.f, e);
        const float4 v = {(side.x + tilt * n.x) * length, (side.y + tilt * n.y) * length,
                          (side.z + tilt * n.z) * length, 1.f};
        cases.push_back({n, v, std::fabs(tilt) > 1e-4f && e > -10.f && e < 17.f});
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float4 up = {0.f, 1.f, 0.f, 0.f};
    for (const float4& v : {float4{0.f, 0.f, 0.f, 0.f}, float4{0.f, 1e-20f, 0.f, 0.f}, float4{0.f, 1e20f, 0.f, 0.f},
                            float4{inf, 1.f, 0.f, 0.f}, float4{0.f, nan, 0.f, 0.f}})
        cases.push_back({up, v, false});
    cases.push_back({{0.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, false});

    std::vector<float4> queries;
    for (const Case& c : cases) queries.insert(queries.end(), {c.n, c.v});
    const int n = static_cast<int>(cases.size());
    const std::vector<float4> got = run("ltdClearSignKernel", queries, n, 1, LtdTextureBlock({}));
    ASSERT_EQ(got.size(), cases.size());
    int clear = 0, ordinary = 0, close = 0;
    for (int i = 0; i < n; ++i)
    {
        const std::string what = "case " + std::to_string(i);
        const float sign = got[i].x;
        for (const float product : {got[i].y, got[i].z})
        {
            if (sign > 0.f) EXPECT_GT(product, 0.f) << what;
            if (sign < 0.f) EXPECT_LT(product, 0.f) << what;
        }
        if (cases[i].ordinary)
        {
            ++ordinary;
            EXPECT_NE(sign, 0.f) << what << " ordinary";
        }
        clear += sign != 0.f;
        close += std::fabs(got[i].y) < 1e-6f;
    }
    for (int i = n - 6; i < n; ++i) EXPECT_EQ(got[i].x, 0.f) << "special case " << i;
    // The table reaches both sides of the margin.
    EXPECT_GT(ordinary, 1000);
    EXPECT_GT(close, 500);
    EXPECT_LT(clear, n - 500);
}
} // namespace
