// The closure program interpreter compiled as OpenCL C runs compiled
// materials on the device and selects the same closures, with the same
// parameters, as its C++ build for the same shading points and draws. The
// device scene and texture modules are small stand-ins here, which also show
// the device-only behaviour (texture fetch, transforms, user textures).
#include "ClosureTestSupport.h"
#include "ExpectFloat4.h"

#include "Material/GraphCompilerSupport.h"
#include "ExpectFloat4.h"
#include "Material/closures/ClosureEval.h"
#include "TarnelTestSupport.h"
#include "kvn/Launcher.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace Tarnel;
using closuretest::ListRng;
using closuretest::TestRng;
using gm::ShaderNodeBase;
using TarnelTest::GraphBuilder;

constexpr int kCedDraws = 8;
constexpr int kCedShapes = 4;

// Stand-ins for the device modules that precede the material sources (after
// the list random state): a scene of per-shape rows and user ids, a texture
// module that returns its arguments, the data buffers, and the TEA hash.
constexpr const char* kCedPrelude = R"CL(
#define TN_DATA_BUFFER_HEADER_DEFINED
typedef struct { uint m_offset; uint m_channels; uint m_size; uint m_type; } DataBufferHeader;

#define SCENE_ARGS __global const float4* gSceneRows, __global const uint* gSceneUserIds
#define SCENE_ARG_LIST gSceneRows, gSceneUserIds
#define TEXTURE_ARGS __global const float4* gTexScale, __global const float* gDataBuffers, \
                     __global const DataBufferHeader* gDataBufferHeaders
#define TEXTURE_ARG_LIST gTexScale, gDataBuffers, gDataBufferHeaders

static inline uint Scene_getUserIdx(uint s, SCENE_ARGS) { return gSceneUserIds[s]; }
static inline float4 Scene_rotate(uint s, float4 v, SCENE_ARGS)
{
    __global const float4* r = gSceneRows + 3 * s;
    return (float4)(dot(r[0].xyz, v.xyz), dot(r[1].xyz, v.xyz), dot(r[2].xyz, v.xyz), 0.f);
}
static inline float4 Scene_transform(uint s, float4 v, SCENE_ARGS)
{
    __global const float4* r = gSceneRows + 3 * s;
    return Scene_rotate(s, v, SCENE_ARG_LIST) + (float4)(r[0].w, r[1].w, r[2].w, 0.f);
}
static inline float Texture_computeLod(int index, float2 dx, float2 dy, TEXTURE_ARGS) { return dx.x + dy.y; }
static inline float4 Texture_fetchLod(int index, float u, float v, float lod, TEXTURE_ARGS)
{
    return (float4)(u, v, lod, (float)index) * gTexScale[0];
}
)CL";

constexpr const char* kCedKernel = R"CL(
__kernel void closureEvalParity(__global const uint4* program, uint n, __global const int* roots,
                                __global const ShaderInputs* points, __global const float* draws,
                                SCENE_ARGS, TEXTURE_ARGS, __global ClosureParams* out, __global float4* muls,
                                __global float4* evals, int count, int nPoints, float clamp, int depth)
{
    int id = get_global_id(0);
    if (id >= count) return;
    ShaderInputs in = points[id % nPoints];
    RandomState rs;
    rs.u = draws + 8 * id;
    rs.i = 0;
    float4 mul;
    ClosureParams c = ClosureEval((size_t)id, roots[id / nPoints], program, n, &in, SCENE_ARG_LIST, TEXTURE_ARG_LIST,
                                  &rs, clamp, false, &mul, false, 0, depth);
    out[id] = c;
    muls[id] = mul;
    // The dispatchers on the selected closure, the sample drawing on.
    float4 o = (float4)(0.f);
    float pdf = 0.f;
    evals[4 * id] = closureParamsExec(&c, in.m_inVec, in.m_outVec, false);
    float4 w = closureParamsSample(&c, in.m_inVec, &o, &pdf, &rs, in.m_ng);
    evals[4 * id + 1] = w;
    evals[4 * id + 2] = o;
    evals[4 * id + 3] = (float4)(closureParamsGetPdf(&c, in.m_inVec, in.m_outVec), pdf, 0.f, 0.f);
}
)CL";

gm::ShaderInputsCL cedToDevice(const ShaderInputs& s)
{
    gm::ShaderInputsCL d{};
    gm::initShaderInputs(&d);
    d.m_p = s.m_p;
    d.m_n = s.m_n;
    d.m_ng = s.m_ng;
    d.m_inVec = s.m_inVec;
    d.m_outVec = s.m_outVec;
    d.m_origin = s.m_origin;
    d.m_pLocal = s.m_pLocal;
    d.m_dpdu = s.m_dpdu;
    d.m_dpdv = s.m_dpdv;
    for (int k = 0; k < 4; ++k) d.m_vtxValues[k] = s.m_vtxValues[k].bits();
    for (int k = 0; k < 2; ++k)
    {
        d.m_rayDiffX[k] = s.m_rayDiffX[k].bits();
        d.m_rayDiffY[k] = s.m_rayDiffY[k].bits();
    }
    d.m_uv = {s.m_uv.x, s.m_uv.y, s.m_uv.z, 0.f};
    d.m_uv1 = {s.m_uv1.x, s.m_uv1.y, s.m_uv1.z, 0.f};
    d.m_outsideIor = s.m_outsideIor;
    d.m_isEntering = s.m_isEntering;
    d.m_normalIsInverted = s.m_normalIsInverted;
    d.m_ignoringIor = s.m_ignoringIor;
    d.m_aoDist = s.m_aoDist;
    d.m_aoInvDist = s.m_aoInvDist;
    d.m_shapeIdx = s.m_shapeIdx;
    return d;
}

// Random shading points on a front-facing surface (the device build takes
// every hit as seen from the front).
std::vector<ShaderInputs> cedPoints(int count)
{
    TestRng rng(7);
    std::vector<ShaderInputs> points;
    for (int i = 0; i < count; ++i)
    {
        ShaderInputs s{};
        const float4 n = normalize3(make_float4(rng.draw() - 0.5f, rng.draw() - 0.5f, 1.f, 0.f));
        s.m_n = make_float4(n.x, n.y, n.z, 1.f);
        s.m_ng = normalize3(make_float4(0.1f * (rng.draw() - 0.5f), 0.f, 1.f, 0.f));
        // Every fourth ray arrives from below the geometric surface.
        s.m_inVec = normalize3(make_float4(rng.draw() - 0.5f, rng.draw() - 0.5f, i % 4 == 3 ? 1.f : -1.f, 0.f));
        s.m_outVec = normalize3(make_float4(rng.draw() - 0.5f, rng.draw() - 0.5f, 1.f, 0.f));
        s.m_p = make_float4(4.f * rng.draw() - 2.f, 4.f * rng.draw() - 2.f, 4.f * rng.draw() - 2.f, 1.f);
        s.m_origin = make_float4(0.1f, -0.2f, 0.3f, 0.f);
        s.m_pLocal = s.m_p * 0.5f;
        s.m_dpdu = make_float4(1.f, 0.f, -n.x, 0.f);
        s.m_dpdv = make_float4(0.f, 1.f, -n.y, 0.f);
        s.m_uv = {rng.draw() * 3.f, rng.draw() * 3.f, 0.f};
        s.m_uv1 = {rng.draw(), rng.draw(), 0.f};
        for (int k = 0; k < 4; ++k) s.m_vtxValues[k] = half(rng.draw());
        for (int k = 0; k < 2; ++k)
        {
            s.m_rayDiffX[k] = half(0.01f * rng.draw());
            s.m_rayDiffY[k] = half(0.01f * rng.draw());
        }
        s.m_outsideIor = i % 3 == 0 ? 1.33f : 1.f;
        s.m_normalIsInverted = uint8_t(i % 5 == 0);
        s.m_aoDist = rng.draw();
        s.m_aoInvDist = rng.draw();
        s.m_shapeIdx = uint32_t(i % kCedShapes);
        points.push_back(s);
    }
    return points;
}

// Materials that between them use the closure operations, every leaf
// closure kind the CPU and device builds share, and the value nodes whose
// two builds agree.
std::vector<ShaderNodeBase*> cedMaterials(GraphBuilder& g, DataBuffer* buffer)
{
    std::vector<ShaderNodeBase*> roots;
    auto uv = [&] { return g.lookup(INPUT_UV); };
    // Diffuse over a lerp of a checker and an HSV colour by 2D noise, with a
    // normal map.
    ShaderNodeBase* hsv = g.node(NODE_HSV_TO_RGB, {{0, g.node(NODE_GRADIENT_TEXTURE, {{0, uv()}})}});
    ShaderNodeBase* lerp = g.node(NODE_LERP_VALUE, {{0, g.node(NODE_NOISE2D_TEXTURE)}, {1, g.node(NODE_CHECKER_TEXTURE)},
                                                    {2, hsv}});
    ShaderNodeBase* nmap = g.node(NODE_NORMAL_MAP, {{0, g.node(NODE_DOT_TEXTURE)}});
    roots.push_back(g.node(NODE_CLOSURE_DIFFUSE, {{0, lerp}, {1, nmap}}));
    // Add of a Fresnel-weighted microfacet (3D noise roughness) and an
    // Oren-Nayar closure on a bump map.
    ShaderNodeBase* fres = g.arithmetic(OP_MUL, g.node(NODE_FRESNEL, {{2, g.constant(1.5f)}}), g.lookup(INPUT_P_LOCAL));
    ShaderNodeBase* mf = g.node(NODE_CLOSURE_MICROFACET, {{0, fres}, {3, g.node(NODE_3D_NOISE_TEXTURE)}});
    ShaderNodeBase* bump = g.node(NODE_BUMP_MAP, {{0, g.node(NODE_CHECKER_TEXTURE, {{0, g.lookup(INPUT_UV1)}})},
                                                  {1, g.lookup(INPUT_VALUE1)}});
    ShaderNodeBase* on = g.node(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, {{0, g.lookup(INPUT_SHAPE_RANDOM)}, {1, bump}});
    roots.push_back(g.node(NODE_ADD_CLOSURE, {{0, mf}, {1, on}}));
    // Blend of refraction and microfacet refraction with a thin layer, the
    // weight a triplanar pattern (its draw included) on positive coordinates,
    // where the two builds' fractional parts agree.
    ShaderNodeBase* tri = g.node(NODE_UV_TRIPLANAR, {{0, g.constant(-10.f, -10.f, -10.f, 0.f)}, {4, g.constant(3.f)}});
    ShaderNodeBase* weight = g.arithmetic(OP_BC_X, tri, tri);
    ShaderNodeBase* refr = g.node(NODE_CLOSURE_REFRACTION, {{0, g.lookup(INPUT_UV1)}, {2, g.constant(1.4f)}});
    ShaderNodeBase* mfr = g.node(NODE_CLOSURE_MICROFACET_REFRACTION,
                                 {{2, g.constant(1.33f)}, {3, g.node(NODE_AO_MAP, {{0, g.constant(1.f)}})}});
    roots.push_back(g.node(NODE_BLEND_CLOSURE, {{0, weight}, {1, refr}, {2, mfr}, {3, g.constant(0.5f, 1.f, 2.f, 0.f)},
                                                {4, g.lookup(INPUT_VALUE0)}}));
    // Select side of an anisotropic reflection (procedural uv, Schlick) and
    // a Ward closure over a buffer sampler.
    ShaderNodeBase* proc = g.node(NODE_UV_PROCEDURAL, {{2, g.lookup(INPUT_N)}});
    proc->setInputCode(0, UV_CYLINDICAL);
    ShaderNodeBase* aniso = g.node(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION,
                                   {{0, g.node(NODE_FRESNEL_SCHLICK_REFLECTANCE, {{2, proc}})},
                                    {3, g.node(NODE_RGB_TO_HSV, {{0, g.lookup(INPUT_P)}})},
                                    {5, g.node(NODE_3D_CHECKER_TEXTURE)}});
    ShaderNodeBase* sampler = g.node(NODE_BUFFER_SAMPLER, {{1, g.arithmetic(OP_MUL, uv(), g.constant(2.f))}});
    sampler->setInputPointer(0, buffer);
    ShaderNodeBase* ward = g.node(NODE_CLOSURE_WARD, {{0, sampler}, {2, g.constant(0.3f)}});
    roots.push_back(g.node(NODE_SELECT_SIDE_CLOSURE, {{0, aniso}, {1, ward}}));
    // Emission of a magenta missing texture, and a volume.
    roots.push_back(g.node(NODE_CLOSURE_EMISSIVE, {{0, g.node(NODE_IMAGE_TEXTURE)}}));
    roots.push_back(g.node(NODE_CLOSURE_VOLUME, {{0, g.lookup(INPUT_P)}, {1, uv()}, {3, g.constant(0.2f)}}));
    // A user texture, which the CPU reads as zero and the device runs.
    roots.push_back(g.node(NODE_CLOSURE_DIFFUSE, {{0, g.node(NODE_USER_TEXTURE_1, {{0, uv()}, {2, g.lookup(INPUT_P)}})}}));
    // An image texture, fetched by the device module only.
    roots.push_back(g.node(NODE_CLOSURE_TRANSPARENT, {{0, g.node(NODE_IMAGE_TEXTURE, {{1, uv()}})}}));
    // Diffuse refraction, sampled about the other side of the normal.
    roots.push_back(g.node(NODE_CLOSURE_DIFFUSE_REFRACTION, {{0, g.constant(0.5f, 0.6f, 0.7f, 0.f)}}));
    // A transform, the identity on the CPU.
    ShaderNodeBase* xf = g.node(NODE_TRANSFORM, {{1, g.lookup(INPUT_P_LOCAL)}});
    xf->setInputCode(0, T_TRANSFORM_L_TO_W);
    roots.push_back(g.node(NODE_CLOSURE_REFLECTION, {{0, xf}}));
    return roots;
}

float cedTol(float4 v) { return 5e-3f * std::max(1.f, std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z)); }

// The device's dispatchers on the closure it selected (value, sample weight,
// direction, then pdf and sample pdf in one lane pair) against the host's on
// the same record, which continue with the same draws. The device differs where it should: no
// emitted value, Ward compiled out (default rows), and diffuse refraction
// sampled about n and sent away from the viewer.
void cedCheckDispatch(const gm::ClosureParams& h, const ShaderInputs& in, ListRng& rng, const float4* dev)
{
    using namespace SharedImplementation;
    gm::ClosureParams rec = h;
    const bool ward = h.m_type == BRDF_WARD;
    if (ward) rec.m_type = BRDF_DEFAULT;
    const float4 zero = make_float4(0, 0, 0, 0);
    const float4 f = closureParamsExec(&rec, in.m_inVec, in.m_outVec, false);
    float4 o = zero;
    float pdf = 0.f;
    const float4 w = closureParamsSample(&rec, in.m_inVec, &o, &pdf, &rng, in.m_ng);
    const float getPdf = closureParamsGetPdf(&h, in.m_inVec, in.m_outVec);
    if (h.m_type == BRDF_EMISSIVE || h.m_type == BRDF_PASSTHROUGH)
        TarnelTest::expectNear(dev[0], zero, 0.f);
    else
        TarnelTest::expectNear(dev[0], f, cedTol(f));
    EXPECT_NEAR(dev[3].x, getPdf, 5e-3f * std::max(1.f, getPdf));
    EXPECT_NEAR(dev[3].y, pdf, 5e-3f * std::max(1.f, pdf));
    TarnelTest::expectNear(dev[1], w, cedTol(w));
    if (h.m_type == BRDF_LAMBERT_REFRACTION)
    {
        const float4 n = getN(&h);
        EXPECT_NEAR(dot3(dev[2], n), dot3(in.m_inVec, n) < 0.f ? -std::fabs(dot3(o, n)) : std::fabs(dot3(o, n)), 2e-3f);
        EXPECT_LT(dot3(dev[2], n) * dot3(-in.m_inVec, n), 0.f);
    }
    else
        TarnelTest::expectNear(dev[2], o, 2e-3f);
}

using ClosureEvalDeviceParity = kvntest::ClFixture;

TEST_F(ClosureEvalDeviceParity, CompiledMaterialsShadeAlikeOnTheDevice)
{
    GraphBuilder g;
    DataBuffer buffer;
    const float values[8] = {0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f, 0.4f, 0.6f};
    buffer.m_components = 2;
    buffer.m_bytes.setSize(sizeof values);
    std::memcpy(&buffer.m_bytes[0], values, sizeof values);
    g.buffers.pushBack(&buffer);

    const std::vector<ShaderNodeBase*> roots = cedMaterials(g, &buffer);
    std::vector<int> rootIdx;
    for (size_t m = 0; m < roots.size(); ++m)
    {
        const uint64_t start = g.program.getSize();
        gm::GraphMaterialDesc* d = g.desc("m", roots[m]);
        rootIdx.push_back(int(g.compile(*d).m_surface));
        // Material 7's texture (none is registered, so the compiler wrote -1)
        // becomes texture 2 of the device's stand-in module.
        for (uint64_t w = start; m == 7 && w < g.program.getSize(); ++w)
            if ((g.program[w].x & 0xFFFFu) == NODE_IMAGE_TEXTURE) g.program[w].y = 2;
    }
    const int nMaterials = int(roots.size());
    const int nPoints = 64, count = nMaterials * nPoints;
    const std::vector<ShaderInputs> points = cedPoints(nPoints);
    std::vector<gm::ShaderInputsCL> devPoints;
    for (const ShaderInputs& s : points) devPoints.push_back(cedToDevice(s));
    TestRng drawRng(99);
    std::vector<float> draws;
    for (int i = 0; i < count * kCedDraws; ++i) draws.push_back(drawRng.draw());

    // Shape rows: a quarter turn about z and a shift; no user ids.
    const std::vector<float4> rows = {make_float4(0, -1, 0, 5), make_float4(1, 0, 0, 6), make_float4(0, 0, 1, 7)};
    std::vector<float4> sceneRows;
    for (int s = 0; s < kCedShapes; ++s) sceneRows.insert(sceneRows.end(), rows.begin(), rows.end());
    const std::vector<uint32_t> userIds(kCedShapes, 0xFFFFu);
    const float4 texScale = make_float4(1.f, 1.f, 1.f, 1.f);
    const uint32_t headers[4] = {0, 2, 4, 1};

    // The closure interpreter's sources with the options the compile driver
    // would give, between the stand-in modules and the test kernel.
    // Every closure kind is switched on but Ward's, whose cases then take
    // the default rows on the device.
    std::string text = "#define STACK_SIZE 24\n#define HAS_NODE_UV_PROCEDURAL\n"
                       "#define USER_TEXTURE_1_FUNC out = in0 * 2.f + in2 + _uv\n" +
                       std::string(closuretest::kListRandomStateCl) + kCedPrelude;
    for (int t = 1; t <= 20; ++t)
        if (t != BRDF_WARD) text += "#define BRDF" + std::to_string(t) + "\n";
    text += closuretest::closureInterpreterText();
    text += kCedKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/ClosureEvalParity", "closureEvalParity", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    kvn::Buffer<uint4> progBuf;
    kvn::Buffer<int> rootBuf;
    kvn::Buffer<gm::ShaderInputsCL> pointBuf;
    kvn::Buffer<float> drawBuf, dataBuf;
    kvn::Buffer<float4> rowBuf, texBuf, mulBuf, evalBuf;
    kvn::Buffer<uint32_t> idBuf, headerBuf;
    kvn::Buffer<gm::ClosureParams> outBuf;
    const uint64_t words = g.program.getSize();
    progBuf.allocate(m_device.get(), int64_t(words));
    rootBuf.allocate(m_device.get(), nMaterials);
    pointBuf.allocate(m_device.get(), nPoints);
    drawBuf.allocate(m_device.get(), int64_t(draws.size()));
    dataBuf.allocate(m_device.get(), 8);
    rowBuf.allocate(m_device.get(), int64_t(sceneRows.size()));
    texBuf.allocate(m_device.get(), 1);
    mulBuf.allocate(m_device.get(), count);
    evalBuf.allocate(m_device.get(), 4 * count);
    idBuf.allocate(m_device.get(), kCedShapes);
    headerBuf.allocate(m_device.get(), 4);
    outBuf.allocate(m_device.get(), count);
    m_device->copyH2D(&progBuf, &g.program[0], int64_t(words * sizeof(uint4)), 0, nullptr);
    m_device->copyH2D(&rootBuf, rootIdx.data(), int64_t(rootIdx.size() * sizeof(int)), 0, nullptr);
    m_device->copyH2D(&pointBuf, devPoints.data(), int64_t(devPoints.size() * sizeof(gm::ShaderInputsCL)), 0, nullptr);
    m_device->copyH2D(&drawBuf, draws.data(), int64_t(draws.size() * sizeof(float)), 0, nullptr);
    m_device->copyH2D(&dataBuf, values, int64_t(sizeof values), 0, nullptr);
    m_device->copyH2D(&rowBuf, sceneRows.data(), int64_t(sceneRows.size() * sizeof(float4)), 0, nullptr);
    m_device->copyH2D(&texBuf, &texScale, int64_t(sizeof texScale), 0, nullptr);
    m_device->copyH2D(&idBuf, userIds.data(), int64_t(userIds.size() * sizeof(uint32_t)), 0, nullptr);
    m_device->copyH2D(&headerBuf, headers, int64_t(sizeof headers), 0, nullptr);

    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo first[] = {{&progBuf, 0}};
    launcher.setBuffers(first, 1);
    launcher.setConst(uint32_t(words));
    const kvn::BufferInfo rest[] = {{&rootBuf, 0}, {&pointBuf, 0}, {&drawBuf, 0}, {&rowBuf, 0}, {&idBuf, 0},
                                    {&texBuf, 0},  {&dataBuf, 0},  {&headerBuf, 0}, {&outBuf, 0}, {&mulBuf, 0}, {&evalBuf, 0}};
    launcher.setBuffers(rest, 11);
    launcher.setConst(count);
    launcher.setConst(nPoints);
    launcher.setConst(0.05f);
    launcher.setConst(1);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(count, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<gm::ClosureParams> got(static_cast<size_t>(count));
    std::vector<float4> gotMul(static_cast<size_t>(count));
    m_device->copyD2H(got.data(), &outBuf, int64_t(got.size() * sizeof(gm::ClosureParams)), 0, nullptr);
    std::vector<float4> gotEval(static_cast<size_t>(4 * count));
    m_device->copyD2H(gotMul.data(), &mulBuf, int64_t(gotMul.size() * sizeof(float4)), 0, nullptr);
    m_device->copyD2H(gotEval.data(), &evalBuf, int64_t(gotEval.size() * sizeof(float4)), 0, nullptr);
    m_device->waitForCompletion();

    DataBuffer* buffers[1] = {&buffer};
    int typesSeen = 0;
    uint32_t typeMask = 0;
    for (int id = 0; id < count; ++id)
    {
        const int m = id / nPoints;
        SCOPED_TRACE("material " + std::to_string(m) + " point " + std::to_string(id % nPoints));
        ShaderInputs in = points[static_cast<size_t>(id % nPoints)];
        ListRng rng(std::vector<float>(draws.begin() + id * kCedDraws, draws.begin() + (id + 1) * kCedDraws));
        in.m_rng = &rng;
        float4 mul;
        const gm::ClosureParams h = SharedImplementation::ClosureEval(
            0, rootIdx[static_cast<size_t>(m)], &g.program[0], uint32_t(words), &in, nullptr, buffers, 1, &rng, 0.05f,
            false, &mul, false, nullptr, 1);
        const gm::ClosureParams& d = got[static_cast<size_t>(id)];
        ASSERT_EQ(d.m_type, h.m_type);
        if (h.m_type >= 0 && h.m_type < 32) typeMask |= 1u << h.m_type;
        EXPECT_EQ(d.m_pdf, h.m_pdf);
        TarnelTest::expectNear(gotMul[static_cast<size_t>(id)], mul, 1e-4f);
        TarnelTest::expectNear(getN(&d), getN(&h), 2e-3f);
        const float4 p = getCoeff(&h);
        const float4 uvv = make_float4(in.m_uv.x, in.m_uv.y, 0.f, 0.f);
        if (m == 6)
        {
            // The device runs the user code: in0 * 2 + in2 + uv.
            TarnelTest::expectNear(p, make_float4(0, 0, 0, 0), 0.f);
            TarnelTest::expectNear(getCoeff(&d), make_float4(uvv.x * 3.f + in.m_p.x, uvv.y * 3.f + in.m_p.y, in.m_p.z, 0.f),
                                   1e-4f);
        }
        else if (m == 7)
        {
            // The device module fetches at (u, 1 - v) with its lod: a
            // surface's v runs up the image, as on the CPU.
            const float lod = float(in.m_rayDiffX[0]) + float(in.m_rayDiffY[1]);
            TarnelTest::expectNear(getCoeff(&d), make_float4(uvv.x, 1.f - uvv.y, lod, 0.f), 1e-5f);
            TarnelTest::expectNear(p, make_float4(1, 0, 1, 0), 0.f);
        }
        else if (m == 9)
        {
            // The device transforms by the shape's rows.
            const float4 v = in.m_pLocal;
            TarnelTest::expectNear(p, make_float4(v.x, v.y, v.z, 0.f), 0.f);
            TarnelTest::expectNear(getCoeff(&d), make_float4(-v.y + 5.f, v.x + 6.f, v.z + 7.f, 0.f), 1e-5f);
        }
        else
            TarnelTest::expectNear(getCoeff(&d), p, 2e-3f * std::max(1.f, std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z)));
        // The parameters of the kinds that carry them.
        if (h.m_type == BRDF_MICROFACET || h.m_type == BRDF_MICROFACET_REFRACTION ||
            h.m_type == BRDF_MICROFACET_ANISOTROPIC_REFLECTION)
        {
            EXPECT_NEAR(d.m_params.m_microfacet.m_ior, h.m_params.m_microfacet.m_ior, 1e-5f);
            EXPECT_NEAR(d.m_params.m_microfacet.m_roughness, h.m_params.m_microfacet.m_roughness, 2e-3f);
            EXPECT_NEAR(d.m_params.m_microfacet.m_rotation, h.m_params.m_microfacet.m_rotation, 1e-5f);
        }
        else if (h.m_type == BRDF_REFRACT)
        {
            EXPECT_EQ(d.m_params.m_refraction.m_ior, h.m_params.m_refraction.m_ior);
        }
        else if (h.m_type == BRDF_WARD)
        {
            EXPECT_EQ(d.m_params.m_ward.m_roughnessX, h.m_params.m_ward.m_roughnessX);
        }
        else if (h.m_type == BRDF_DIFFUSE_ORENNAYAR)
        {
            EXPECT_EQ(d.m_params.m_diffuse.m_roughness, h.m_params.m_diffuse.m_roughness);
        }
        else if (h.m_type == BRDF_VOLUME)
        {
            EXPECT_NEAR(d.m_params.m_volume.m_gx, h.m_params.m_volume.m_gx, 1e-6f);
        }
        cedCheckDispatch(d, in, rng, &gotEval[static_cast<size_t>(4 * id)]);
    }
    for (uint32_t t = 0; t < 32; ++t) typesSeen += (typeMask >> t) & 1u;
    EXPECT_GE(typesSeen, 10) << "closure kinds reached";
}
} // namespace

namespace
{
// With the out-of-core texture cache an image node whose page is missing
// pushes nothing, so the point ends with the initialised record (to be shaded
// again); a point whose page is there shades with the fetched texel.
constexpr const char* kCedOocModule = R"CL(
static inline float4 TextureOoc_fetchLod(size_t g, int index, float u, float v, float lod, TEXTURE_ARGS)
{
    return Texture_fetchLod(index, u, v, lod, TEXTURE_ARG_LIST);
}
)CL";

constexpr const char* kCedOocKernel = R"CL(
__kernel void closureEvalOoc(__global const uint4* program, uint n, SCENE_ARGS, TEXTURE_ARGS,
                             __global ClosureParams* out)
{
    int id = get_global_id(0);
    ShaderInputs in;
    initShaderInputs(&in);
    in.m_n = (float4)(0.f, 0.f, 1.f, 1.f);
    in.m_ng = (float4)(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = (float4)(0.f, 0.f, -1.f, 0.f);
    in.m_dpdu = (float4)(1.f, 0.f, 0.f, 0.f);
    in.m_dpdv = (float4)(0.f, 1.f, 0.f, 0.f);
    in.m_uv = (float3)(0.25f * (float)id, 0.5f, 0.f);
    for (int k = 0; k < 2; ++k) in.m_rayDiffX[k] = in.m_rayDiffY[k] = 0;
    RandomState rs;
    rs.u = 0;
    rs.i = 0;
    float4 mul;
    out[id] = ClosureEval((size_t)id, 0, program, n, &in, SCENE_ARG_LIST, TEXTURE_ARG_LIST, &rs, 0.f, false, &mul,
                          false, 0, 1);
}
)CL";

TEST_F(ClosureEvalDeviceParity, OutOfCoreFaultLeavesThePointUnshaded)
{
    std::string text = "#define STACK_SIZE 8\n#define USE_OOC\n#define TEXTURE_OOC_PAGE_FAULTED(g) ((g) % 2 == 1)\n" +
                       std::string(closuretest::kListRandomStateCl) + kCedPrelude + kCedOocModule;
    text += closuretest::closureInterpreterText();
    text += kCedOocKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel =
        m_device->getKernel("TarnelTest/ClosureEvalOoc", "closureEvalOoc", nullptr, sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const uint4 program[2] = {make_uint4(NODE_IMAGE_TEXTURE, 1, NODE_NULL, NODE_NULL),
                              make_uint4(NODE_CLOSURE_DIFFUSE, 0, NODE_NULL, NODE_NULL)};
    const int count = 4;
    const float4 texScale = make_float4(1.f, 1.f, 1.f, 1.f);
    const float zero4[4] = {0, 0, 0, 0};
    const uint32_t header[4] = {0, 1, 1, 1};
    kvn::Buffer<uint4> progBuf;
    kvn::Buffer<float4> rowBuf, texBuf;
    kvn::Buffer<uint32_t> idBuf, headerBuf;
    kvn::Buffer<float> dataBuf;
    kvn::Buffer<gm::ClosureParams> outBuf;
    progBuf.allocate(m_device.get(), 2);
    rowBuf.allocate(m_device.get(), 3);
    texBuf.allocate(m_device.get(), 1);
    idBuf.allocate(m_device.get(), 1);
    headerBuf.allocate(m_device.get(), 4);
    dataBuf.allocate(m_device.get(), 4);
    outBuf.allocate(m_device.get(), count);
    m_device->copyH2D(&progBuf, program, int64_t(sizeof program), 0, nullptr);
    m_device->copyH2D(&texBuf, &texScale, int64_t(sizeof texScale), 0, nullptr);
    m_device->copyH2D(&headerBuf, header, int64_t(sizeof header), 0, nullptr);
    m_device->copyH2D(&dataBuf, zero4, int64_t(sizeof zero4), 0, nullptr);
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo first[] = {{&progBuf, 0}};
    launcher.setBuffers(first, 1);
    launcher.setConst(uint32_t(2));
    const kvn::BufferInfo rest[] = {{&rowBuf, 0}, {&idBuf, 0}, {&texBuf, 0}, {&dataBuf, 0}, {&headerBuf, 0}, {&outBuf, 0}};
    launcher.setBuffers(rest, 6);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(count, 1, count, 1, nullptr, ms), CL_SUCCESS);
    std::vector<gm::ClosureParams> got(count);
    m_device->copyD2H(got.data(), &outBuf, int64_t(got.size() * sizeof(gm::ClosureParams)), 0, nullptr);
    m_device->waitForCompletion();
    for (int id = 0; id < count; ++id)
    {
        SCOPED_TRACE(id);
        if (id % 2 == 1)
        {
            EXPECT_EQ(got[size_t(id)].m_type, int(BRDF_DEFAULT));
            EXPECT_EQ(got[size_t(id)].m_pdf, 0.f);
            continue;
        }
        EXPECT_EQ(got[size_t(id)].m_type, int(BRDF_LAMBERT));
        TarnelTest::expectNear(getCoeff(&got[size_t(id)]), make_float4(0.25f * float(id), 0.5f, 0.f, 0.f), 0.f);
    }
}

// On the device, the one dispatch that gives a closure's value and density
// together (what BRDF evaluation takes) gives the bits of the two separate
// dispatches, for every kind the program compiles; Ward is left out, so its
// records take the two dispatches' default rows.
constexpr const char* kCedDispatchKernel = R"CL(
__kernel void closureDispatchBits(__global const ClosureParams* records, __global const float4* dirs,
                                  __global float4* results, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    const ClosureParams p = records[i];
    const float4 in = dirs[2 * i], out = dirs[2 * i + 1];
    float pdf = -1.f;
    results[3 * i] = closureParamsExecWithPdf(&p, in, out, &pdf);
    results[3 * i + 1] = closureParamsExec(&p, in, out, false);
    results[3 * i + 2] = (float4)(pdf, closureParamsGetPdf(&p, in, out), 0.f, 0.f);
}
)CL";

TEST_F(ClosureEvalDeviceParity, OneDispatchGivesTheBitsOfTheTwo)
{
    std::string text = "#define STACK_SIZE 24\n" + std::string(closuretest::kListRandomStateCl) + kCedPrelude;
    for (int t = 1; t <= 20; ++t)
        if (t != BRDF_WARD) text += "#define BRDF" + std::to_string(t) + "\n";
    text += closuretest::closureInterpreterText();
    text += kCedDispatchKernel;
    const char* sources[] = {text.c_str()};
    const kvn::Kernel* kernel = m_device->getKernel("TarnelTest/ClosureDispatchBits", "closureDispatchBits", nullptr,
                                                    sources, 1, nullptr, 0, true);
    ASSERT_NE(kernel, nullptr);

    const int types[] = {BRDF_LAMBERT, BRDF_LAMBERT_REFRACTION, BRDF_DIFFUSE_ORENNAYAR, BRDF_MICROFACET,
                         BRDF_MICROFACET_BECKMANN, BRDF_PHONG, BRDF_MICROFACET_REFRACTION,
                         BRDF_MICROFACET_ANISOTROPIC_REFLECTION, BRDF_WARD, BRDF_REFLECT, BRDF_TRANSPARENT};
    std::vector<gm::ClosureParams> records;
    std::vector<float4> dirs;
    for (int type : types)
        for (float roughness : {0.f, 0.05f, 0.3f, 1.f})
            for (float a : {0.f, 30.f, 75.f, 89.9f, 120.f})
            {
                const float4 in = closuretest::arrivingFrom(a);
                std::vector<float4> outs = {make_float4(in.x, in.y, -in.z, 0.f)};
                for (float theta : {0.1f, 0.8f, 1.5f, 2.2f, 3.f})
                    for (float phi : {0.f, 1.f, 4.f}) outs.push_back(closuretest::dirFromAngles(theta, phi));
                for (const float4& out : outs)
                {
                    gm::ClosureParams p{};
                    p.m_type = type;
                    gm::setCoeffAndN(&p, make_float4(0.5f, 0.25f, 1.f, 0.f), closuretest::kNormal);
                    p.m_pdf = 1.f;
                    p.m_params.m_microfacet.m_roughness = roughness;
                    p.m_params.m_microfacet.m_ior = a < 60.f ? 1.5f : 1.f / 1.3f;
                    p.m_params.m_microfacet.m_anisotropic = 0.5f;
                    p.m_params.m_microfacet.m_tangent = closuretest::kTangent;
                    records.push_back(p);
                    dirs.push_back(in);
                    dirs.push_back(out);
                }
            }
    const int n = int(records.size());
    kvn::Buffer<gm::ClosureParams> recordBuf;
    kvn::Buffer<float4> dirBuf, resultBuf;
    recordBuf.allocate(m_device.get(), n);
    dirBuf.allocate(m_device.get(), 2 * n);
    resultBuf.allocate(m_device.get(), 3 * n);
    m_device->copyH2D(&recordBuf, records.data(), int64_t(records.size() * sizeof(gm::ClosureParams)), 0, nullptr);
    m_device->copyH2D(&dirBuf, dirs.data(), int64_t(dirs.size() * sizeof(float4)), 0, nullptr);
    m_device->waitForCompletion();
    kvn::Launcher launcher(m_device.get(), kernel);
    const kvn::BufferInfo buffers[] = {{&recordBuf, 0}, {&dirBuf, 0}, {&resultBuf, 0}};
    launcher.setBuffers(buffers, 3);
    launcher.setConst(n);
    float ms = 0;
    ASSERT_EQ(launcher.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
    std::vector<float4> got(static_cast<size_t>(3 * n));
    m_device->copyD2H(got.data(), &resultBuf, int64_t(got.size() * sizeof(float4)), 0, nullptr);
    m_device->waitForCompletion();

    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    int lit = 0;
    for (int i = 0; i < n; ++i)
    {
        const float4 one = got[static_cast<size_t>(3 * i)], two = got[static_cast<size_t>(3 * i + 1)];
        const float4 pdfs = got[static_cast<size_t>(3 * i + 2)];
        SCOPED_TRACE("type " + std::to_string(records[static_cast<size_t>(i)].m_type) + " case " + std::to_string(i));
        EXPECT_EQ(bits(one.x), bits(two.x));
        EXPECT_EQ(bits(one.y), bits(two.y));
        EXPECT_EQ(bits(one.z), bits(two.z));
        EXPECT_EQ(bits(one.w), bits(two.w));
        EXPECT_EQ(bits(pdfs.x), bits(pdfs.y));
        lit += two.x != 0.f && pdfs.y != 0.f;
    }
    // Most pairs carry light: the comparison is not one of zeros.
    EXPECT_GT(lit, n / 3);
}

// The closure interpreter's texts, with the user texture bodies in front
// as the material system hands them out, build for every option set the
// shading stages use; the closure kinds are spread over the sets so that each
// kind's case is compiled both alone among few others and with all of them.
TEST_F(ClosureEvalDeviceParity, SharedMaterialTextsBuildForEveryOptionSet)
{
    GraphBuilder g;
    g.graphs.setUserTextureCode(1, "out = in0 * 2.f + in2 + _uv;");
    std::string oddBrdfs, evenBrdfs;
    for (int t = 1; t <= 20; ++t)
        (t % 2 ? oddBrdfs : evenBrdfs) += " -D BRDF" + std::to_string(t);
    const std::string allBrdfs = oddBrdfs + evenBrdfs;
    const std::string stack = " -D STACK_SIZE=32";
    const std::string sets[] = {
        stack,
        stack + " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8 -D FORCE_DIFFUSE=1 -D AOV_DIFFUSE_ALBEDO=1 -D ENABLE_LSNA"
                " -D USE_SQUARED_ROUGHNESS=1 -D HAS_NODE_UV_PROCEDURAL" + allBrdfs,
        stack + " -D USE_SQUARED_ROUGHNESS=0" + oddBrdfs,
        stack + " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8 -D HAS_NODE_UV_PROCEDURAL" + evenBrdfs,
    };
    const std::string user = g.graphs.userTextureSource();
    const std::string prelude = std::string(closuretest::kListRandomStateCl) + kCedPrelude;
    const std::string interpreter = closuretest::closureInterpreterText();
    const char* sources[] = {user.c_str(), prelude.c_str(), interpreter.c_str(), kCedKernel};
    for (const std::string& options : sets)
    {
        SCOPED_TRACE(options);
        std::string withKey = options;
        g.graphs.appendCompileOptionForShaderExec(withKey);
        EXPECT_NE(m_device->getKernel("TarnelTest/MaterialOptionSets", "closureEvalParity", withKey.c_str(),
                                      sources, int32_t(std::size(sources)), nullptr, 0, true),
                  nullptr);
    }
}
} // namespace
