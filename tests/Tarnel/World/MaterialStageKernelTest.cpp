// The material-stage kernels of the wavefront tracer on PoCL, over a
// one-triangle scene: which paths BRDF sampling continues and how, the
// closure value of a light sample, the depth limits and what they keep the
// environment from, and emission the path finds by itself.
#include "Material/GraphCompilerSupport.h"
#include "TarnelTestSupport.h"

#include <ClKernels/ClosureDispatch.h>
#include <ClKernels/ClosureParams.h>
#include <ClKernels/GpuData.h>
#include <ClKernels/GraphMaterialDescCmp.h>
#include <ClKernels/KernelSources.h>
#include <ClKernels/MaterialTypes.h>
#include <ClKernels/RayTraceWorldGpuKernels_Data.h>
#include <ClKernels/ShapeDataFlags.h>
#include <Math/Half.h>
#include <Shape/Face.h>
#include <Shape/RayCastRecords.h>
#include <kvn/Buffer.h>
#include <kvn/Device.h>
#include <kvn/Launcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Tarnel;
using gm::BrdfEvalConstants;
using gm::ClosureParams;
using gm::GraphMaterialDescCmp;
using gm::IcConsts;
using gm::PathDepth;
using gm::PathFlags;

constexpr float kMskPi = 3.14159265f;

float mskHalf(uint16_t bits)
{
    half h;
    h.setBits(bits);
    return float(h);
}

// A structure-of-arrays buffer on the host, laid out as the device reads it.
struct MskSoa
{
    std::vector<uint32_t> sizes;
    uint32_t n;
    std::vector<uint8_t> bytes;

    MskSoa(std::vector<uint32_t> s, uint32_t count) : sizes(std::move(s)), n(count)
    {
        uint32_t total = 0;
        for (uint32_t v : sizes) total += v;
        bytes.assign(32 + size_t(total) * n, 0);
        uint32_t words[8] = {(32u << 24) | n};
        uint32_t prefix = 0;
        for (size_t a = 0; a < sizes.size(); ++a)
        {
            words[1 + a] = (sizes[a] << 24) | prefix;
            prefix += sizes[a];
        }
        std::memcpy(bytes.data(), words, sizeof words);
    }
    size_t at(uint32_t a, uint32_t e) const
    {
        uint32_t prefix = 0;
        for (uint32_t k = 0; k < a; ++k) prefix += sizes[k];
        return 32 + size_t(prefix) * n + size_t(sizes[a]) * e;
    }
    template <typename T>
    void set(uint32_t a, uint32_t e, const T& v)
    {
        std::memcpy(bytes.data() + at(a, e), &v, sizeof v);
    }
    template <typename T>
    T get(uint32_t a, uint32_t e) const
    {
        T v;
        std::memcpy(&v, bytes.data() + at(a, e), sizeof v);
        return v;
    }
    // The header words, as a kernel takes them by value.
    gm::SoaHeader header() const
    {
        gm::SoaHeader h;
        std::memcpy(h.m_words, bytes.data(), sizeof h.m_words);
        return h;
    }
};

MskSoa mskRays(uint32_t n) { return MskSoa({32, 16}, n); }
MskSoa mskShading(uint32_t n) { return MskSoa({16, 8, 4, 4}, n); }
MskSoa mskPaths(uint32_t n) { return MskSoa({16, 8, 8, 16, 16, 64}, n); }

ClosureParams mskClosure(int type, float pdf, float c = 1.f)
{
    ClosureParams p{};
    p.m_type = type;
    p.m_coeffx = p.m_coeffy = p.m_coeffz = c;
    p.m_nz = 1.f;
    p.m_pdf = pdf;
    return p;
}

PathFlags mskFlags(uint16_t depth, bool primary)
{
    PathFlags f{};
    f.m_flags = primary ? uint16_t(SDFLAGS_PRIMARY) : uint16_t(0);
    f.m_depth = depth;
    f.m_volumeIdx = 0xFFFFFFFFu;
    f.m_prevPdf = 1.f;
    f.m_rayType = f.m_sampledBrdfType = f.m_firstHitBrdfType = 0xFF;
    return f;
}

// A device buffer holding a copy of host values (at least one element).
template <typename T>
struct MskBuf
{
    kvn::Buffer<T> buffer;
    size_t count = 0;
    MskBuf(kvn::Device* d, const std::vector<T>& v) : count(v.size())
    {
        buffer.allocate(d, int64_t(std::max<size_t>(v.size(), 1)));
        if (v.empty()) return;
        d->copyH2D(&buffer, v.data(), int64_t(v.size() * sizeof(T)), 0, nullptr);
        d->waitForCompletion(); // the copy reads v, which may be a temporary
    }
    std::vector<T> read(kvn::Device* d)
    {
        std::vector<T> out(count);
        d->copyD2H(out.data(), &buffer, int64_t(count * sizeof(T)), 0, nullptr);
        d->waitForCompletion();
        return out;
    }
};

// The one-triangle scene: shape 0 is seen by every ray kind, shape 1 is not
// visible as a light; both hold face 0, the triangle (0,0,0) (1,0,0)
// (0,1,0) facing +z, which is mesh light 0.
struct MskScene
{
    MskBuf<float4> vertices;
    MskBuf<uint8_t> normals, uv0, uv1;
    MskBuf<FullFace> faces;
    MskBuf<ShapeData> shapes;
    MskBuf<uint4> words;
    MskBuf<GraphMaterialDescCmp> materials;
    MskBuf<uint8_t> volumes, grid;
    MskBuf<uint8_t> textures, textureHeaders, dataBuffers, dataBufferHeaders;

    static std::vector<FullFace> faceList(int lightIdx)
    {
        FullFace f{};
        for (int k = 0; k < 4; ++k) f.m_v[k] = k < 3 ? k : 2, f.m_n[k] = f.m_t[k] = f.m_t1[k] = -1;
        f.m_lightIdx = lightIdx;
        return {f};
    }
    static std::vector<ShapeData> shapeList(uint32_t flags0)
    {
        ShapeData s{};
        s.m_quaternion = make_float4(0.f, 0.f, 0.f, 1.f);
        s.m_scale = make_float4(1.f, 1.f, 1.f, 1.f);
        s.m_materialIdx = 0;
        s.m_flags = flags0;
        ShapeData invisible = s;
        invisible.m_flags = SHAPEDATA_FLAG_VISIBLE_ALL & ~uint32_t(SHAPEDATA_FLAG_VISIBLE_LIGHT);
        return {s, invisible};
    }
    static std::vector<GraphMaterialDescCmp> materialList()
    {
        GraphMaterialDescCmp m{};
        m.m_surface = m.m_diffuse = m.m_emissive = m.m_volumeNode = m.m_heteroVolumeNode = 0xFFFFFFFFu;
        m.m_materialIor = 1.f;
        return {m};
    }

    MskScene(kvn::Device* d, int lightIdx, uint32_t flags0,
             const std::vector<Tarnel::uint4>& program = {Tarnel::make_uint4(0, 0, 0, 0)},
             const std::vector<GraphMaterialDescCmp>& records = materialList())
        : vertices(d, {make_float4(0, 0, 0, 1), make_float4(1, 0, 0, 1), make_float4(0, 1, 0, 1)}), normals(d, {}),
          uv0(d, {}), uv1(d, {}), faces(d, faceList(lightIdx)), shapes(d, shapeList(flags0)), words(d, program),
          materials(d, records), volumes(d, {}), grid(d, {}),
          textures(d, {}), textureHeaders(d, {}), dataBuffers(d, {}), dataBufferHeaders(d, {})
    {
    }
    // The scene block and the texture block, in argument order.
    void bind(kvn::Launcher& l)
    {
        const kvn::BufferInfo b[] = {{&vertices.buffer, 0},  {&normals.buffer, 0},   {&uv0.buffer, 0},
                                     {&uv1.buffer, 0},       {&faces.buffer, 0},     {&shapes.buffer, 0},
                                     {&words.buffer, 0},     {&materials.buffer, 0}, {&volumes.buffer, 0},
                                     {&grid.buffer, 0},      {&textures.buffer, 0},  {&textureHeaders.buffer, 0},
                                     {&dataBuffers.buffer, 0}, {&dataBufferHeaders.buffer, 0}};
        l.setBuffers(b, 14);
    }
};

// A live ray along `dir` (unit, downwards) that starts at height 1 and hits
// the triangle at `at` (z = 0) halfway along its length.
Ray mskRayDown(float4 at, float4 dir)
{
    const float t = 1.f / -dir.z;
    Ray r;
    r.m_from = make_float4(at.x - dir.x * t, at.y - dir.y * t, 1.f, 1.f);
    r.m_to = make_float4(at.x + dir.x * t, at.y + dir.y * t, -1.f, 0.25f);
    return r;
}

HitNormal mskHitNormal()
{
    HitNormal h{};
    h.m_ng = h.m_ns = make_float4(0.f, 0.f, 1.f, 0.f);
    h.m_materialIdx = 0;
    return h;
}

// Materials of one closure node each, coloured (3, 2, 1), compiled into a
// program (words) and its records.
struct MskMaterials
{
    std::vector<Tarnel::uint4> words;
    std::vector<GraphMaterialDescCmp> records;
    explicit MskMaterials(std::initializer_list<uint32_t> closureNodes)
    {
        TarnelTest::GraphBuilder g;
        for (uint32_t type : closureNodes)
            records.push_back(g.compile(*g.desc("m", g.node(type, {{0, g.constant(3.f, 2.f, 1.f, 1.f)}}))));
        words.assign(&g.program[0], &g.program[0] + g.program.getSize());
    }
};

class MaterialStageKernel : public kvntest::ClFixture
{
protected:
    // The kernel of one of the material programs, built from its list; the
    // medium and grid sources are left out while they are not written (the
    // kernels use them only with the volume define).
    const kvn::Kernel* kernel(ClKernels::KernelProgram program, const char* name, const char* extra = "")
    {
        return kernelWith(program, name, options(extra));
    }
    const kvn::Kernel* kernelWith(ClKernels::KernelProgram program, const char* name, const std::string& options)
    {
        const ClKernels::ProgramSources& list = ClKernels::programSources(program);
        std::vector<const char*> texts;
        for (ClKernels::KernelSourceName source : list.names)
        {
            const std::span<const char* const> t = ClKernels::kernelSourceTexts(source);
            if (t.empty())
            {
                const bool optional = source == ClKernels::KernelSourceName::Volume ||
                                      source == ClKernels::KernelSourceName::SparseGrid;
                EXPECT_TRUE(optional) << "missing " << ClKernels::kernelSourceName(source);
                continue;
            }
            texts.insert(texts.end(), t.begin(), t.end());
        }
        const std::string path = std::string("TarnelTest/MaterialStage/") + list.path;
        return m_device->getKernel(path.c_str(), name, options.c_str(), texts.data(), int32_t(texts.size()),
                                   nullptr, 0, true);
    }
    void launch(kvn::Launcher& l, int n)
    {
        float ms = 0.f;
        ASSERT_EQ(l.launch2D(n, 1, 64, 1, nullptr, ms), CL_SUCCESS);
        m_device->waitForCompletion();
    }
    static BrdfEvalConstants consts()
    {
        BrdfEvalConstants k{};
        k.m_rayEpsilon = 1e-3f;
        k.m_worldExtent = 100.f;
        k.m_rrDepth = -1;
        k.m_rrMin = 0.25f;
        k.m_pdfThreshold = 0.f;
        k.m_worldVolumeShader = 0xFFFFFFFFu;
        return k;
    }
    // The options the tracer gives these programs, with every switch on and
    // every closure type but the volume one (whose code reads the medium
    // sources, which are optional here).
    // The options of the tests' programs: with the grey-Lambert switch and the
    // shading normal adaption unless `plain`.
    static std::string options(const char* extra = "", bool plain = false)
    {
        std::string o = plain ? " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8 -D AOV_DIFFUSE_ALBEDO=1"
                                " -D USE_SQUARED_ROUGHNESS=1 -D HAS_NODE_UV_PROCEDURAL"
                              : " -D MATERIAL_STACK -D MATERIAL_STACK_SIZE=8 -D FORCE_DIFFUSE=1 -D AOV_DIFFUSE_ALBEDO=1"
                                " -D ENABLE_LSNA -D USE_SQUARED_ROUGHNESS=1 -D HAS_NODE_UV_PROCEDURAL";
        for (int t = 1; t <= 20; ++t)
            if (t != BRDF_VOLUME) o += " -D BRDF" + std::to_string(t);
        return o + extra;
    }
};

// Device copy of a structure-of-arrays buffer.
struct MskSoaBuf
{
    MskSoa& host;
    MskBuf<uint8_t> dev;
    MskSoaBuf(kvn::Device* d, MskSoa& h) : host(h), dev(d, h.bytes) {}
    void read(kvn::Device* d) { host.bytes = dev.read(d); }
};

// Runs shader execution over the surface hits (one per entry of hits) of
// the materials m, as the bounce loop launches it (with the constant
// closure table where given, and the roughness clamp); reads the paths and
// the shading data back into paths and shading and, where asked, the albedo
// records; returns the closures.
std::vector<ClosureParams> shadeSurfaceHits(kvn::Device* d, const kvn::Kernel* k, const MskMaterials& m, MskSoa& rays,
                                            MskSoa& shading, MskSoa& paths, const std::vector<Hit>& hits,
                                            const std::vector<HitNormal>& normals,
                                            std::vector<uint16_t>* albedoOut = nullptr,
                                            const std::vector<gm::ConstantClosureEntry>* table = nullptr,
                                            float roughnessClamp = 0.f)
{
    const uint32_t n = uint32_t(hits.size());
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL, m.words, m.records);
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)});
    MskBuf<HitNormal> normalsB(d, normals);
    MskBuf<Tarnel::float2> ao(d, std::vector<Tarnel::float2>(n, Tarnel::float2{0.f, 0.f}));
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskBuf<ClosureParams> closuresB(d, std::vector<ClosureParams>(n, mskClosure(BRDF_REFLECT, 1.f)));
    MskBuf<uint16_t> albedo(d, std::vector<uint16_t>(4 * n, 0));
    MskBuf<gm::ConstantClosureEntry> tableB(d, table ? *table : std::vector<gm::ConstantClosureEntry>(1));

    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&raysB.dev.buffer, 0}, {&hitsB.buffer, 0},     {&shadingB.dev.buffer, 0},
                                 {&count.buffer, 0},     {&normalsB.buffer, 0},  {&ao.buffer, 0},
                                 {&seeds.buffer, 0},     {&closuresB.buffer, 0}, {&pathsB.dev.buffer, 0},
                                 {table ? &tableB.buffer : nullptr, 0},          {&albedo.buffer, 0}};
    l.setBuffers(b, 11);
    l.setConst(roughnessClamp);
    l.setConst(Tarnel::uint4{0u, 0u, 0u, 0u});
    l.setConst(gm::IBLSetMatIdx{-1, -1, -1, -1, -1});
    for (const MskSoa* soa : {&rays, &shading, &paths}) l.setConst(soa->header());
    float ms = 0.f;
    EXPECT_EQ(l.launch2D(int(n), 1, 64, 1, nullptr, ms), CL_SUCCESS);
    d->waitForCompletion();
    pathsB.read(d);
    shadingB.read(d);
    if (albedoOut) *albedoOut = albedo.read(d);
    return closuresB.read(d);
}

// Shader execution builds in its three forms; the other material kernels
// build in the tests below with the same options.
TEST_F(MaterialStageKernel, ShaderExecutionBuildsInEveryForm)
{
    for (const char* variant : {"", " -D EMISSIVE_ONLY=1", " -D VOLUME_ONLY=1"})
    {
        SCOPED_TRACE(variant);
        EXPECT_NE(kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel", variant), nullptr);
    }
    EXPECT_NE(kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels, "FillVolumeIdxKernel"), nullptr);
}

// Shader execution of surface hits with the grey-Lambert switch on: a
// mirror becomes grey Lambert and counts towards the diffuse albedo, an
// emitter and a pass-through surface keep their closures (the latter is no
// first hit), and dead rays or hits without a material leave no closure of
// an earlier bounce behind. The same without the surface frame, which none
// of these materials reads.
TEST_F(MaterialStageKernel, ShaderExecutionShadesSurfaceHits)
{
    kvn::Device* d = m_device.get();
    for (const char* variant : {"", " -D SHADE_WITHOUT_SURFACE_FRAME"})
    {
        SCOPED_TRACE(variant);
        const kvn::Kernel* k =
            kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel", variant);
        ASSERT_NE(k, nullptr);

        const MskMaterials m({NODE_CLOSURE_REFLECTION, NODE_CLOSURE_EMISSIVE, NODE_CLOSURE_TRANSPARENT});

        const uint32_t n = 5;
        const uint32_t materialOf[n] = {0, 0, 1, 2, 0xFFFFFFFFu};
        MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
        std::vector<Hit> hits;
        std::vector<HitNormal> normals;
        for (uint32_t i = 0; i < n; ++i)
        {
            Ray r = mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), make_float4(0.f, 0.f, -1.f, 0.f));
            if (i == 0) r.m_from.w = 0.f;
            rays.set(0, i, r);
            hits.push_back({0.5f, 0, 0});
            HitNormal hn = mskHitNormal();
            hn.m_materialIdx = materialOf[i];
            hn.m_uv = make_float4(0.25f, 0.75f, 0.f, 0.f);
            normals.push_back(hn);
            shading.set(0, i, make_float4(1.f, 1.f, 1.f, 1.f));
            shading.set(1, i, Tarnel::uint2{3u + i, 5u});
            shading.set(2, i, i);
            shading.set(3, i, i);
            paths.set(3, i, mskFlags(0, true));
        }
        std::vector<uint16_t> a;
        const std::vector<ClosureParams> out = shadeSurfaceHits(d, k, m, rays, shading, paths, hits, normals, &a);
        EXPECT_EQ(out[0].m_type, BRDF_DEFAULT) << "dead ray";
        EXPECT_EQ(out[4].m_type, BRDF_DEFAULT) << "no material";

        EXPECT_EQ(out[1].m_type, BRDF_LAMBERT) << "a mirror shaded as grey Lambert";
        EXPECT_EQ(out[1].m_coeffx, 0.5f);
        EXPECT_EQ(out[1].m_pdf, 1.f);
        EXPECT_NEAR(out[1].m_nz, 1.f, 1e-5f);
        const PathFlags f1 = paths.get<PathFlags>(3, 1);
        EXPECT_EQ(f1.m_sampledBrdfType, BRDF_LAMBERT);
        EXPECT_EQ(f1.m_firstHitBrdfType, BRDF_LAMBERT);
        EXPECT_EQ(paths.get<Tarnel::float2>(2, 1).x, 0.25f) << "the hit's uv is kept for the path";
        EXPECT_EQ(paths.get<Tarnel::float2>(2, 1).y, 0.75f);
        EXPECT_EQ(mskHalf(a[4]), 0.5f) << "albedo of the grey Lambert";
        EXPECT_EQ(mskHalf(a[7]), 1.f) << "one sample";
        EXPECT_EQ(mskHalf(a[0 + 3]), 0.f) << "no sample from a dead ray";

        EXPECT_EQ(out[2].m_type, BRDF_EMISSIVE);
        EXPECT_EQ(out[2].m_coeffx, 3.f);
        EXPECT_EQ(out[3].m_type, BRDF_TRANSPARENT);
        EXPECT_EQ(paths.get<PathFlags>(3, 3).m_firstHitBrdfType, 0xFF) << "a pass-through is no first hit";
        EXPECT_EQ(paths.get<PathFlags>(3, 3).m_sampledBrdfType, BRDF_TRANSPARENT);
    }
}

// The media stack of each path after shader execution: entering a
// refracting material pushes its ior, leaving it pops it, a camera hit
// starts from an empty stack, and a bounce that changes nothing leaves the
// record exactly as it was (entries it never wrote included).
TEST_F(MaterialStageKernel, ShaderExecutionKeepsTheMediaStack)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel");
    ASSERT_NE(k, nullptr);
    MskMaterials m({NODE_CLOSURE_REFRACTION, NODE_CLOSURE_REFLECTION});
    m.records[0].m_materialIor = 1.5f;

    MaterialStackData empty;
    for (int e = 0; e < MATERIAL_STACK_SIZE; ++e)
        empty.m_materialIdxStack[e] = MATERIAL_NULL_INDEX, empty.m_materialIorStack[e] = 0.f;
    MaterialStackData inside = empty; // in the refracting material
    inside.m_materialIdxStack[0] = 0;
    inside.m_materialIorStack[0] = 1.5f;
    MaterialStackData water = empty; // in another medium, with stale iors
    water.m_materialIdxStack[0] = 5;
    water.m_materialIorStack[0] = 1.33f;
    for (int e = 1; e < MATERIAL_STACK_SIZE; ++e) water.m_materialIorStack[e] = -float(e);

    struct Case
    {
        uint32_t material;
        uint16_t depth;
        MaterialStackData before;
        int idx0;
        float ior0;
    };
    const Case cases[] = {
        {0, 1, empty, 0, 1.5f},                              // enters: pushed
        {0, 1, inside, MATERIAL_NULL_INDEX, 0.f},            // leaves: popped
        {1, 0, water, MATERIAL_NULL_INDEX, 1.33f},           // camera hit: cleared
        {1, 1, water, 5, 1.33f},                             // no refraction: untouched
    };
    const uint32_t n = uint32_t(std::size(cases));
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    std::vector<Hit> hits;
    std::vector<HitNormal> normals;
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.set(0, i, mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), make_float4(0.f, 0.f, -1.f, 0.f)));
        hits.push_back({0.5f, 0, 0});
        HitNormal hn = mskHitNormal();
        hn.m_materialIdx = cases[i].material;
        normals.push_back(hn);
        shading.set(0, i, make_float4(1.f, 1.f, 1.f, 1.f));
        shading.set(1, i, Tarnel::uint2{3u + i, 5u});
        shading.set(2, i, i);
        shading.set(3, i, i);
        paths.set(3, i, mskFlags(cases[i].depth, cases[i].depth == 0));
        paths.set(5, i, cases[i].before);
    }
    const std::vector<ClosureParams> out = shadeSurfaceHits(d, k, m, rays, shading, paths, hits, normals);

    ASSERT_EQ(out[0].m_type, BRDF_REFRACT);
    for (uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const MaterialStackData after = paths.get<MaterialStackData>(5, i);
        EXPECT_EQ(after.m_materialIdxStack[0], cases[i].idx0);
        EXPECT_EQ(after.m_materialIorStack[0], cases[i].ior0);
        for (int e = 1; e < MATERIAL_STACK_SIZE; ++e) EXPECT_EQ(after.m_materialIdxStack[e], MATERIAL_NULL_INDEX);
    }
    const MaterialStackData kept = paths.get<MaterialStackData>(5, 3);
    EXPECT_EQ(std::memcmp(&kept, &water, sizeof kept), 0) << "an unchanged stack is left byte for byte";
}

// The constant closure table: the host takes the materials whose programs
// are constants into one closure that moves the path through no medium, and
// shader execution copying a table record leaves closures, paths, shading
// data and albedo exactly as the interpreter does, at the camera vertex and
// past it, from either side, at a degenerate shading normal and with a
// roughness clamp other than the table's (where the program runs).
TEST_F(MaterialStageKernel, ConstantClosureTableShadesAsTheInterpreter)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernelWith(ClKernels::KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel",
                                      options("", true));
    ASSERT_NE(k, nullptr);
    const MskMaterials m({NODE_CLOSURE_DIFFUSE, NODE_CLOSURE_EMISSIVE, NODE_CLOSURE_REFLECTION, NODE_CLOSURE_MICROFACET,
                          NODE_CLOSURE_REFRACTION});
    Array<Tarnel::uint4> program;
    Array<GraphMaterialDescCmp> descs;
    for (const Tarnel::uint4& w : m.words) ASSERT_TRUE(program.pushBack(w));
    for (const GraphMaterialDescCmp& r : m.records) ASSERT_TRUE(descs.pushBack(r));
    Array<gm::ConstantClosureEntry> built;
    GraphMaterialSystem::getConstantClosureTable(program, descs, built);
    ASSERT_EQ(built.getSize(), m.records.size());
    const uint32_t hitNormal = CONSTANT_CLOSURE_VALID | CONSTANT_CLOSURE_NORMAL_OF_HIT;
    EXPECT_EQ(built[0].m_flags, hitNormal);
    EXPECT_EQ(built[1].m_flags, hitNormal | CONSTANT_CLOSURE_BLACK_FROM_BEHIND);
    EXPECT_EQ(built[2].m_flags, hitNormal);
    EXPECT_EQ(built[3].m_flags, hitNormal);
    EXPECT_EQ(built[4].m_flags, 0u) << "a refraction moves the path through the media stack";
    const std::vector<gm::ConstantClosureEntry> table(built.begin(), built.end());

    struct Row
    {
        uint16_t depth;
        bool fromBelow;
        bool degenerate;
    };
    const Row rows[] = {{0, false, false}, {1, false, false}, {1, true, false}, {2, false, true}};
    const uint32_t n = uint32_t(m.records.size() * std::size(rows));
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    std::vector<Hit> hits;
    std::vector<HitNormal> normals;
    MaterialStackData water;
    for (int e = 0; e < MATERIAL_STACK_SIZE; ++e)
        water.m_materialIdxStack[e] = e == 0 ? 5 : MATERIAL_NULL_INDEX, water.m_materialIorStack[e] = 1.33f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Row& row = rows[i % std::size(rows)];
        Ray r = mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), make_float4(0.3f, 0.f, -0.9f, 0.f));
        if (row.fromBelow) std::swap(r.m_from, r.m_to), std::swap(r.m_from.w, r.m_to.w);
        rays.set(0, i, r);
        hits.push_back({0.5f, 0, 0});
        HitNormal hn = mskHitNormal();
        hn.m_materialIdx = i / uint32_t(std::size(rows));
        hn.m_ns = row.degenerate ? make_float4(0.f, 0.f, 0.f, 0.f) : make_float4(0.6f, 0.f, 0.8f, 0.f);
        hn.m_uv = make_float4(0.25f, 0.75f, 0.f, 0.f);
        normals.push_back(hn);
        shading.set(0, i, make_float4(0.5f, 0.25f, 2.f, 1.f));
        shading.set(1, i, Tarnel::uint2{3u + i, 5u});
        shading.set(2, i, i);
        shading.set(3, i, i);
        paths.set(3, i, mskFlags(row.depth, row.depth == 0));
        paths.set(5, i, water);
    }
    for (float clamp : {0.f, 0.25f})
    {
        SCOPED_TRACE(clamp);
        MskSoa raysA = rays, shadingA = shading, pathsA = paths, raysB = rays, shadingB = shading, pathsB = paths;
        std::vector<uint16_t> albedoA, albedoB;
        const std::vector<ClosureParams> ran =
            shadeSurfaceHits(d, k, m, raysA, shadingA, pathsA, hits, normals, &albedoA, nullptr, clamp);
        const std::vector<ClosureParams> copied =
            shadeSurfaceHits(d, k, m, raysB, shadingB, pathsB, hits, normals, &albedoB, &table, clamp);
        ASSERT_EQ(ran.size(), copied.size());
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(std::memcmp(&ran[i], &copied[i], sizeof ran[i]), 0) << "closure of hit " << i;
        EXPECT_EQ(pathsA.bytes, pathsB.bytes);
        EXPECT_EQ(shadingA.bytes, shadingB.bytes);
        EXPECT_EQ(albedoA, albedoB);
        EXPECT_EQ(ran[0].m_type, BRDF_LAMBERT);
        EXPECT_EQ(ran[6].m_coeffx, 0.f) << "an emitter seen from behind is black";
        EXPECT_EQ(ran[3].m_type, BRDF_DEFAULT) << "no closure at a degenerate shading normal";
    }

    // The kernel reads the record from the table: a changed colour shows.
    std::vector<gm::ConstantClosureEntry> marked = table;
    marked[0].m_record[0].m_coeffx = marked[0].m_record[1].m_coeffx = 7.f;
    MskSoa shadingC = shading, pathsC = paths;
    const std::vector<ClosureParams> read =
        shadeSurfaceHits(d, k, m, rays, shadingC, pathsC, hits, normals, nullptr, &marked);
    EXPECT_EQ(read[0].m_coeffx, 7.f);
    EXPECT_EQ(read[1].m_coeffx, 7.f);
    EXPECT_EQ(read[3].m_coeffx, 0.f) << "the program runs at a degenerate shading normal";
}

// The emission light samples see: an emitter's colour replaces the shadow
// throughput (its pdf lane kept), any other closure gives nothing, a sample
// without a material keeps the light's value, and an image-light sample
// scales the emission by the light's own value.
TEST_F(MaterialStageKernel, EmissiveShaderExecutionLightsShadowSamples)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k =
        kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels, "ShaderExecuteKernel", " -D EMISSIVE_ONLY=1");
    ASSERT_NE(k, nullptr);

    const MskMaterials m({NODE_CLOSURE_REFLECTION, NODE_CLOSURE_EMISSIVE});

    const uint32_t n = 4;
    const float materialOf[n] = {1.f, 0.f, -1.f, 1.f};
    MskSoa shadows = mskRays(n), shading = mskShading(n), shadowShading = mskShading(n), paths = mskPaths(n);
    std::vector<float4> scratch;
    for (uint32_t i = 0; i < n; ++i)
    {
        Ray s;
        s.m_from = make_float4(0.25f, 0.25f, 2.f, 1.f);
        s.m_to = make_float4(0.25f, 0.25f, 1e-3f, 0.25f);
        shadows.set(0, i, s);
        shading.set(0, i, make_float4(1.f, 1.f, 1.f, 1.f));
        shading.set(2, i, i);
        paths.set(3, i, mskFlags(1, false));
        shadowShading.set(0, i, make_float4(2.f, 7.f, 7.f, 0.5f));
        scratch.push_back(make_float4(0.f, 0.f, 1.f, materialOf[i]));
        scratch.push_back(make_float4(0.5f, 0.5f, 0.f, i == 3 ? 1.f : 0.f));
    }
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL, m.words, m.records);
    MskSoaBuf shadowsB(d, shadows), shadingB(d, shading), shadowShadingB(d, shadowShading), pathsB(d, paths);
    MskBuf<int> count(d, {int(n)});
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskBuf<float4> scratchB(d, scratch);

    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&shadowsB.dev.buffer, 0}, {&shadingB.dev.buffer, 0}, {&count.buffer, 0},
                                 {&seeds.buffer, 0},        {&scratchB.buffer, 0},     {&shadowShadingB.dev.buffer, 0},
                                 {&pathsB.dev.buffer, 0},   {nullptr, 0}};
    l.setBuffers(b, 8);
    l.setConst(0.f);
    l.setConst(Tarnel::uint4{0u, 0u, 0u, 0u});
    l.setConst(gm::IBLSetMatIdx{-1, -1, -1, -1, -1});
    launch(l, int(n));
    shadowShadingB.read(d);

    const float4 emitter = shadowShading.get<float4>(0, 0);
    EXPECT_EQ(emitter.x, 3.f);
    EXPECT_EQ(emitter.z, 1.f);
    EXPECT_EQ(emitter.w, 0.5f) << "the light sample's pdf stays";
    const float4 mirror = shadowShading.get<float4>(0, 1);
    EXPECT_EQ(mirror.x, 0.f);
    EXPECT_EQ(mirror.w, 0.5f);
    EXPECT_EQ(shadowShading.get<float4>(0, 2).y, 7.f) << "no material: the light's own value";
    EXPECT_EQ(shadowShading.get<float4>(0, 3).x, 6.f) << "image light: emission x the sample's value";
}

// Which paths BRDF sampling continues, and how: a closure chosen with
// probability below 1e-3 ends the path; a caustics-free refraction is
// passed through on a secondary path but refracts on a primary one; the
// diffuse-ray mask samples a mirror as a white Lambert lobe.
TEST_F(MaterialStageKernel, BrdfSampleContinuesAndRedirectsPaths)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "BrdfSampleKernel");
    ASSERT_NE(k, nullptr);

    const float4 down = make_float4(0.f, 0.f, -1.f, 0.f);
    const float4 slant = make_float4(0.6f, 0.f, -0.8f, 0.f);
    ClosureParams glass = mskClosure(BRDF_REFRACT, 1.f);
    glass.m_params.m_refraction.m_ior = 1.5f;
    glass.m_params.m_refraction.m_caustics = 0.f;
    struct Row
    {
        const char* what;
        ClosureParams closure;
        float4 dir;
        uint16_t depth;
        bool primary;
    };
    const Row rows[] = {
        {"closure pdf 0.0005", mskClosure(BRDF_LAMBERT, 0.0005f, 0.5f), down, 1, false},
        {"lambert", mskClosure(BRDF_LAMBERT, 1.f, 0.5f), down, 1, false},
        {"no caustics, secondary", glass, slant, 1, false},
        {"no caustics, primary", glass, slant, 0, true},
        {"mirror at a diffuse-ray depth", mskClosure(BRDF_REFLECT, 1.f, 0.5f), slant, 2, false},
    };
    const uint32_t n = 5;
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    MskSoa nextRays = mskRays(n), nextShading = mskShading(n);
    std::vector<Hit> hits;
    std::vector<HitNormal> normals(n, mskHitNormal());
    std::vector<ClosureParams> closures;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Ray r = mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), rows[i].dir);
        rays.set(0, i, r);
        hits.push_back({0.5f, 0, 0});
        shading.set(0, i, make_float4(1.f, 1.f, 1.f, 1.f));
        shading.set(1, i, Tarnel::uint2{12345u + i, 777u * i + 1u});
        shading.set(2, i, i);
        shading.set(3, i, 100u + i);
        paths.set(3, i, mskFlags(rows[i].depth, rows[i].primary));
        closures.push_back(rows[i].closure);
    }
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL | SHAPEDATA_FLAG_VISIBLE_LIGHT);
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths), nextRaysB(d, nextRays),
        nextShadingB(d, nextShading);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)}), nextCount(d, {0}), indexMap(d, std::vector<int>(n, -1));
    MskBuf<HitNormal> normalsB(d, normals);
    MskBuf<ClosureParams> closuresB(d, closures);

    BrdfEvalConstants c = consts();
    c.m_diffuseRayDepth = 1u << 3; // depth 2
    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&seeds.buffer, 0},       {&raysB.dev.buffer, 0},  {&hitsB.buffer, 0},
                                 {&shadingB.dev.buffer, 0}, {&count.buffer, 0},      {&normalsB.buffer, 0},
                                 {&nextRaysB.dev.buffer, 0}, {&nextShadingB.dev.buffer, 0}, {&nextCount.buffer, 0},
                                 {&closuresB.buffer, 0},    {&pathsB.dev.buffer, 0}, {&indexMap.buffer, 0}};
    l.setBuffers(b, 12);
    l.setConst(c);
    for (const MskSoa* soa : {&rays, &shading, &paths, &nextRays, &nextShading}) l.setConst(soa->header());
    launch(l, int(n));

    ASSERT_EQ(nextCount.read(d)[0], 4) << "every path but the one with the unlikely closure goes on";
    const std::vector<int> map = indexMap.read(d);
    nextRaysB.read(d);
    nextShadingB.read(d);
    pathsB.read(d);
    std::vector<int> slotOf(n, -1);
    for (int s = 0; s < 4; ++s)
    {
        ASSERT_GE(map[size_t(s)], 1);
        ASSERT_LT(map[size_t(s)], int(n));
        slotOf[size_t(map[size_t(s)])] = s;
        EXPECT_EQ(nextShading.get<uint32_t>(2, uint32_t(s)), uint32_t(map[size_t(s)])) << "tile pixel follows";
        EXPECT_EQ(nextShading.get<uint32_t>(3, uint32_t(s)), 100u + uint32_t(map[size_t(s)]));
    }
    EXPECT_EQ(slotOf[0], -1);
    auto dirOf = [&](uint32_t i)
    {
        const Ray r = nextRays.get<Ray>(0, uint32_t(slotOf[i]));
        const float4 v = r.m_to - r.m_from;
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return make_float4(v.x / len, v.y / len, v.z / len, 0.f);
    };

    {
        SCOPED_TRACE("lambert");
        const float4 o = dirOf(1);
        EXPECT_GT(o.z, 0.f);
        const float4 t = nextShading.get<float4>(0, uint32_t(slotOf[1]));
        EXPECT_NEAR(t.x, 0.5f, 1e-4f);
        EXPECT_NEAR(t.w, o.z / kMskPi, 1e-3f);
        const PathFlags f = paths.get<PathFlags>(3, 1);
        EXPECT_EQ(f.m_rayType, BRDF_LAMBERT);
        EXPECT_EQ(f.m_depth, 2);
        EXPECT_NEAR(f.m_prevPdf, t.w, 1e-5f);
        EXPECT_EQ(paths.get<PathDepth>(0, 1).m_nonTransparent, 1);
        EXPECT_NEAR(nextRays.get<Ray>(0, uint32_t(slotOf[1])).m_from.z, 1e-3f, 1e-6f) << "offset to the sampled side";
    }
    {
        SCOPED_TRACE("no caustics, secondary: passed through");
        const float4 o = dirOf(2);
        EXPECT_NEAR(o.x, 0.6f, 1e-4f);
        EXPECT_NEAR(o.z, -0.8f, 1e-4f);
        const PathFlags f = paths.get<PathFlags>(3, 2);
        EXPECT_EQ(f.m_rayType, BRDF_TRANSPARENT);
        EXPECT_EQ(f.m_prevPdf, 1.f) << "a pass-through keeps the previous pdf";
        EXPECT_EQ(paths.get<PathDepth>(0, 2).m_nonTransparent, 0);
    }
    {
        SCOPED_TRACE("no caustics, primary: refracted");
        const float4 o = dirOf(3);
        EXPECT_LT(o.z, 0.f);
        EXPECT_NEAR(o.x, 0.6f / 1.5f, 1e-3f) << "bent by the index of refraction";
        const PathFlags f = paths.get<PathFlags>(3, 3);
        EXPECT_EQ(f.m_rayType, BRDF_REFRACT);
        EXPECT_NE(f.m_flags & SDFLAGS_PRIMARY, 0) << "mirror refraction keeps a path primary";
        EXPECT_EQ(f.m_depth, 1);
    }
    {
        SCOPED_TRACE("mirror at a diffuse-ray depth: white lambert");
        const float4 o = dirOf(4);
        EXPECT_GT(o.z, 0.f);
        EXPECT_GT(std::fabs(o.x + 0.6f) + std::fabs(o.y), 1e-3f) << "not the mirror direction";
        const float4 t = nextShading.get<float4>(0, uint32_t(slotOf[4]));
        EXPECT_NEAR(t.x, 1.f, 1e-4f) << "white, whatever the closure colour";
    }
}

// The paths BRDF sampling continues are packed into the next generation:
// over three work-groups of 64 (the last one partial) with every third path
// ended, each survivor gets exactly one slot, its tile pixel follows it, and
// a work-group's survivors take one run of slots in work-item order.
TEST_F(MaterialStageKernel, BrdfSamplePacksSurvivorsInWorkItemOrder)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "BrdfSampleKernel");
    ASSERT_NE(k, nullptr);

    constexpr uint32_t kGroup = 64, n = 2 * kGroup + 22;
    const auto ends = [](uint32_t i) { return i % 3 == 1; };
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    MskSoa nextRays = mskRays(n), nextShading = mskShading(n);
    std::vector<Hit> hits;
    std::vector<HitNormal> normals(n, mskHitNormal());
    std::vector<ClosureParams> closures;
    uint32_t survivors = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.set(0, i, mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), make_float4(0.f, 0.f, -1.f, 0.f)));
        hits.push_back({0.5f, 0, 0});
        shading.set(0, i, make_float4(1.f, 1.f, 1.f, 1.f));
        shading.set(1, i, Tarnel::uint2{12345u + i, 777u * i + 1u});
        shading.set(2, i, i);
        shading.set(3, i, i);
        paths.set(3, i, mskFlags(1, false));
        closures.push_back(mskClosure(BRDF_LAMBERT, ends(i) ? 0.0005f : 1.f, 0.5f));
        survivors += ends(i) ? 0u : 1u;
    }
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL | SHAPEDATA_FLAG_VISIBLE_LIGHT);
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths), nextRaysB(d, nextRays),
        nextShadingB(d, nextShading);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)}), nextCount(d, {0}), indexMap(d, std::vector<int>(n, -1));
    MskBuf<HitNormal> normalsB(d, normals);
    MskBuf<ClosureParams> closuresB(d, closures);

    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&seeds.buffer, 0},       {&raysB.dev.buffer, 0},  {&hitsB.buffer, 0},
                                 {&shadingB.dev.buffer, 0}, {&count.buffer, 0},      {&normalsB.buffer, 0},
                                 {&nextRaysB.dev.buffer, 0}, {&nextShadingB.dev.buffer, 0}, {&nextCount.buffer, 0},
                                 {&closuresB.buffer, 0},    {&pathsB.dev.buffer, 0}, {&indexMap.buffer, 0}};
    l.setBuffers(b, 12);
    l.setConst(consts());
    for (const MskSoa* soa : {&rays, &shading, &paths, &nextRays, &nextShading}) l.setConst(soa->header());
    launch(l, int(n));

    ASSERT_EQ(nextCount.read(d)[0], int(survivors));
    const std::vector<int> map = indexMap.read(d);
    nextShadingB.read(d);
    std::vector<int> slotOf(n, -1);
    bool groupDone[3] = {};
    for (uint32_t s = 0; s < survivors; ++s)
    {
        const int i = map[s];
        ASSERT_GE(i, 0);
        ASSERT_LT(i, int(n));
        EXPECT_FALSE(ends(uint32_t(i))) << "slot " << s << " holds an ended path";
        EXPECT_EQ(slotOf[size_t(i)], -1) << "path " << i << " packed twice";
        slotOf[size_t(i)] = int(s);
        EXPECT_EQ(nextShading.get<uint32_t>(2, s), uint32_t(i)) << "tile pixel follows";
        const uint32_t g = uint32_t(i) / kGroup;
        if (s > 0 && uint32_t(map[s - 1]) / kGroup == g)
        {
            EXPECT_LT(map[s - 1], i) << "work-item order within a group";
        }
        else
        {
            EXPECT_FALSE(groupDone[g]) << "group " << g << " split over two runs of slots";
            groupDone[g] = true;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!ends(i))
        {
            EXPECT_GE(slotOf[i], 0) << "path " << i << " lost";
        }
    }
}

// The value of a light sample: a glossy closure at a diffuse-ray depth is
// lit as a white Lambert surface with the balance heuristic weight; a
// mirror kills its shadow ray; a point light's sample gets no weight. A
// light sample whose own density is below the pdf threshold goes on by
// Russian roulette, however dense the path's earlier bounces were (the
// threshold is the light's, as on the CPU): about half of the samples at
// half the threshold survive, each counted twice, the others are dropped
// with their shadow rays.
TEST_F(MaterialStageKernel, BrdfEvalWeightsLightSamples)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels1, "BrdfEvalKernel");
    ASSERT_NE(k, nullptr);
    constexpr uint32_t kFixed = 4, kRoulette = 64;
    const uint32_t n = kFixed + kRoulette;
    const float threshold = 0.005f;
    const float4 down = make_float4(0.f, 0.f, -1.f, 0.f);
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n), shadowShading = mskShading(n),
           shadows = mskRays(n);
    std::vector<ClosureParams> closures = {mskClosure(BRDF_MICROFACET, 1.f, 0.3f), mskClosure(BRDF_REFLECT, 1.f),
                                           mskClosure(BRDF_LAMBERT, 0.5f, 0.5f), mskClosure(BRDF_LAMBERT, 1.f, 0.5f)};
    closures.resize(n, mskClosure(BRDF_LAMBERT, 1.f, 0.5f));
    std::vector<Tarnel::float2> picks = {Tarnel::float2{0.f, 0.5f}, Tarnel::float2{0.f, 0.5f},
                                         Tarnel::float2{1.f, 1.f}, Tarnel::float2{1.f, 1.f}};
    picks.resize(n, Tarnel::float2{1.f, 1.f});
    std::vector<Hit> hits;
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.set(0, i, mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), down));
        hits.push_back({0.5f, 0, 0});
        // Case 3: a deep path, whose bounces' densities multiply to far
        // below the threshold, lit by a dense light sample.
        shading.set(0, i, make_float4(1.f, 1.f, 1.f, i == 3 ? 1e-6f : 1.f));
        shading.set(1, i, Tarnel::uint2{0x9e3779b9u * (i + 1), 7u * i + 1});
        shading.set(2, i, i);
        shading.set(3, i, i);
        paths.set(3, i, mskFlags(i == 0 ? 2 : (i == 3 ? 7 : 1), false));
        shadowShading.set(0, i, make_float4(1.f, 1.f, 1.f, i < kFixed ? 2.f : 0.5f * threshold));
        Ray s;
        s.m_from = make_float4(0.25f, 0.25f, 1e-3f, 1.f);
        s.m_to = make_float4(0.25f, 0.25f, 5.f, 0.25f);
        shadows.set(0, i, s);
    }
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL);
    MskBuf<Tarnel::int2> header(d, {Tarnel::int2{4, 0}, Tarnel::int2{0, 0}}); // a mesh light, a point light
    MskBuf<uint8_t> lightData(d, std::vector<uint8_t>(256, 0));
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskBuf<Tarnel::float2> selection(d, picks);
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths), shadowShadingB(d, shadowShading),
        shadowsB(d, shadows);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)});
    MskBuf<HitNormal> normalsB(d, std::vector<HitNormal>(n, mskHitNormal()));
    MskBuf<ClosureParams> closuresB(d, closures);

    BrdfEvalConstants c = consts();
    c.m_diffuseRayDepth = 1u << 3; // depth 2
    c.m_pdfThreshold = threshold;
    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&raysB.dev.buffer, 0},   {&hitsB.buffer, 0},      {&shadingB.dev.buffer, 0},
                                 {&count.buffer, 0},       {&normalsB.buffer, 0},   {&header.buffer, 0},
                                 {&lightData.buffer, 0},   {&seeds.buffer, 0},      {&selection.buffer, 0},
                                 {&pathsB.dev.buffer, 0},  {&shadowShadingB.dev.buffer, 0}, {&shadowsB.dev.buffer, 0},
                                 {&closuresB.buffer, 0}};
    l.setBuffers(b, 13);
    l.setConst(c);
    for (const MskSoa* soa : {&rays, &shading, &paths, &shadowShading, &shadows}) l.setConst(soa->header());
    launch(l, int(n));
    shadowShadingB.read(d);
    shadowsB.read(d);

    // Lambert at the diffuse-ray depth: f = 1/pi, its pdf 1/pi against the
    // light's 2 x 0.5.
    const float ip = 1.f / kMskPi;
    const float w = 1.f / (1.f + ip);
    const float4 v0 = shadowShading.get<float4>(0, 0);
    EXPECT_NEAR(v0.x, ip * w, 1e-5f);
    EXPECT_NEAR(v0.w, 1.f, 1e-6f);
    EXPECT_EQ(shadows.get<Ray>(0, 0).m_from.w, 1.f);

    EXPECT_EQ(shadows.get<Ray>(0, 1).m_from.w, 0.f) << "a mirror cannot be lit by a light sample";

    const float4 v2 = shadowShading.get<float4>(0, 2);
    EXPECT_NEAR(v2.x, 0.5f * ip, 1e-5f) << "a point light's sample is not weighted";
    EXPECT_NEAR(v2.w, 2.f * 0.5f, 1e-6f);

    const float4 v3 = shadowShading.get<float4>(0, 3);
    EXPECT_NEAR(v3.x, 0.5f * ip, 1e-5f) << "the path's earlier densities do not threshold a light sample";
    EXPECT_EQ(shadows.get<Ray>(0, 3).m_from.w, 1.f);

    uint32_t kept = 0;
    for (uint32_t i = kFixed; i < n; ++i)
    {
        const float4 v = shadowShading.get<float4>(0, i);
        const bool alive = shadows.get<Ray>(0, i).m_from.w != 0.f;
        SCOPED_TRACE(i);
        if (alive)
        {
            ++kept;
            EXPECT_NEAR(v.x, 2.f * 0.5f * ip, 1e-5f) << "a survivor counts 1 / survival times";
            EXPECT_NEAR(v.w, 0.5f * threshold, 1e-9f);
        }
        else
            EXPECT_EQ(v.w, 0.f) << "a dropped sample adds nothing";
    }
    EXPECT_GE(kept, kRoulette / 4);
    EXPECT_LE(kept, 3 * kRoulette / 4);
}

// The depth limits end paths where they are: a glossy bounce beyond
// "maxdepth.glossy" terminates the hit, and the environment is then not
// taken for it, while a plain miss takes it.
TEST_F(MaterialStageKernel, DepthLimitKeepsTheEnvironmentAway)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* inc = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "IncrementDepthKernel");
    const kvn::Kernel* prep =
        kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels3, "PrepareImplicitConnectionKernel");
    ASSERT_NE(inc, nullptr);
    ASSERT_NE(prep, nullptr);
    const uint32_t n = 3;
    const float4 down = make_float4(0.f, 0.f, -1.f, 0.f);
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    std::vector<Hit> hits = {{0.5f, 0, 0}, {0.5f, 0, 0}, Hit::cleared()};
    const uint16_t glossy[n] = {1, 0, 0};
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.set(0, i, mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), down));
        shading.set(2, i, i);
        paths.set(3, i, mskFlags(1, false));
        PathDepth pd{};
        pd.m_glossy = glossy[i];
        paths.set(0, i, pd);
    }
    MskScene scene(d, -1, SHAPEDATA_FLAG_VISIBLE_ALL | SHAPEDATA_FLAG_SHADOW_CATCHER);
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)});
    MskBuf<ClosureParams> closuresB(d, std::vector<ClosureParams>(n, mskClosure(BRDF_MICROFACET, 1.f)));
    MskBuf<Tarnel::int2> header(d, {Tarnel::int2{5, 0}});
    MskBuf<uint8_t> lightData(d, std::vector<uint8_t>(64, 0));
    MskBuf<Tarnel::float2> selection(d, std::vector<Tarnel::float2>(n, Tarnel::float2{9.f, 9.f}));

    kvn::Launcher li(d, inc);
    const kvn::BufferInfo bi[] = {{&hitsB.buffer, 0}, {&shadingB.dev.buffer, 0}, {&pathsB.dev.buffer, 0},
                                  {&count.buffer, 0}, {&closuresB.buffer, 0}};
    li.setBuffers(bi, 5);
    li.setConst(Tarnel::int4{5, 1, 5, 5});
    for (const MskSoa* soa : {&shading, &paths}) li.setConst(soa->header());
    launch(li, int(n));

    kvn::Launcher lp(d, prep);
    scene.bind(lp);
    const kvn::BufferInfo bp[] = {{&raysB.dev.buffer, 0}, {&hitsB.buffer, 0},    {&shadingB.dev.buffer, 0},
                                  {&count.buffer, 0},     {&closuresB.buffer, 0}, {&pathsB.dev.buffer, 0},
                                  {&header.buffer, 0},    {&lightData.buffer, 0}, {&selection.buffer, 0}};
    lp.setBuffers(bp, 9);
    lp.setConst(int32_t(0));
    lp.setConst(uint8_t(0));
    for (const MskSoa* soa : {&rays, &shading, &paths}) lp.setConst(soa->header());
    lp.setConst(uint8_t(1)); // the light table may hold portals: every face is read
    launch(lp, int(n));

    const std::vector<Hit> after = hitsB.read(d);
    const std::vector<Tarnel::float2> info = selection.read(d);
    pathsB.read(d);
    EXPECT_EQ(after[0].m_idx, -1);
    EXPECT_EQ(after[0].m_subShapeIdx, -2) << "the second glossy bounce passes the limit";
    EXPECT_EQ(info[0].x, -1.f) << "no environment for a path ended by its depth";
    EXPECT_EQ(info[0].y, 0.f);

    EXPECT_EQ(after[1].m_idx, 0) << "the first glossy bounce is allowed";
    EXPECT_EQ(paths.get<PathDepth>(0, 1).m_glossy, 1);
    EXPECT_EQ(info[1].x, -1.f) << "a face without a light";
    EXPECT_NE(paths.get<PathFlags>(3, 1).m_flags & SDFLAGS_SHADOW_CATCHER, 0);

    EXPECT_EQ(info[2].x, 0.f) << "a miss takes the environment light";
    EXPECT_EQ(info[2].y, 1.f);
    EXPECT_EQ(paths.get<PathDepth>(0, 2).m_glossy, 0) << "a miss counts no bounce";
}

// Between bounces the end of paths and the depth count run as one kernel:
// for every case (past the bounce limit, after a mirror, at a volume
// scattering point, a lobe at its limit, a miss, no pixel, beyond the ray
// count) it leaves the hits and depth records KillRaysKernel followed by
// IncrementDepthKernel leave, with and without a forced kill.
TEST_F(MaterialStageKernel, MergedEndOfBounceMatchesKillThenCount)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* kill = kernel(ClKernels::KernelProgram::RayTraceWorldGpuKernels_sampling, "KillRaysKernel");
    const kvn::Kernel* inc = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "IncrementDepthKernel");
    const kvn::Kernel* merged =
        kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "KillRaysIncrementDepthKernel");
    ASSERT_NE(kill, nullptr);
    ASSERT_NE(inc, nullptr);
    ASSERT_NE(merged, nullptr);
    struct Case
    {
        uint16_t depth;
        float prevPdf;
        bool scatter, pixel, miss;
        int type;
        uint16_t diffuse;
    };
    const Case cases[] = {
        {3, 0.3f, false, true, false, BRDF_LAMBERT, 0},    // past the bounce limit
        {3, 1.0f, false, true, false, BRDF_MICROFACET, 0}, // after a mirror: kept and counted
        {1, 0.3f, false, true, false, BRDF_LAMBERT, 0},    // inside the limit (a forced kill ends it)
        {1, 0.3f, false, true, false, BRDF_LAMBERT, 1},    // the diffuse lobe at its limit
        {3, 0.3f, true, true, false, BRDF_LAMBERT, 0},     // volume scattering point
        {0, 0.3f, false, true, true, BRDF_LAMBERT, 0},     // a miss
        {3, 0.3f, false, false, false, BRDF_LAMBERT, 0},   // no tile pixel
        {3, 0.3f, false, true, false, BRDF_LAMBERT, 0},    // beyond the ray count
    };
    const uint32_t n = sizeof cases / sizeof cases[0];
    const int count = int(n) - 1;
    const int maxRecursion = 2;
    const Tarnel::int4 limits = {1, 5, 5, 5};
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    std::vector<Hit> hits;
    std::vector<ClosureParams> closures;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Case& c = cases[i];
        // Tile pixels in reverse order: the kernels follow the shading data.
        const uint32_t tile = n - 1 - i;
        shading.set(2, i, c.pixel ? tile : 0xFFFFFFFFu);
        PathFlags f = mskFlags(c.depth, c.depth == 0);
        f.m_prevPdf = c.prevPdf;
        if (c.scatter) f.m_flags |= uint16_t(SDFLAGS_SCATTER_EVENT);
        paths.set(3, tile, f);
        PathDepth pd{};
        pd.m_diffuse = c.diffuse;
        pd.m_nonTransparent = 7;
        paths.set(0, tile, pd);
        hits.push_back(c.miss ? Hit::cleared() : Hit{0.5f, 7, 3});
        closures.push_back(mskClosure(c.type, 0.5f));
    }

    struct Result
    {
        std::vector<Hit> hits;
        MskSoa paths;
    };
    auto run = [&](bool together, uint32_t force) {
        MskSoa runPaths = paths;
        MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, runPaths);
        MskBuf<Hit> hitsB(d, hits);
        MskBuf<int> countB(d, {count});
        MskBuf<ClosureParams> closuresB(d, closures);
        const kvn::BufferInfo counted[] = {{&hitsB.buffer, 0}, {&shadingB.dev.buffer, 0}, {&pathsB.dev.buffer, 0},
                                           {&countB.buffer, 0}, {&closuresB.buffer, 0}};
        if (together)
        {
            kvn::Launcher l(d, merged);
            l.setBuffers(counted, 5);
            l.setConst(limits);
            l.setConst(force);
            l.setConst(maxRecursion);
            for (const MskSoa* soa : {&shading, &runPaths}) l.setConst(soa->header());
            launch(l, int(n));
        }
        else
        {
            kvn::Launcher lk(d, kill);
            const kvn::BufferInfo killed[] = {{nullptr, 0},          {&raysB.dev.buffer, 0}, {&hitsB.buffer, 0},
                                              {&shadingB.dev.buffer, 0}, {&countB.buffer, 0}, {&pathsB.dev.buffer, 0},
                                              {nullptr, 0}};
            lk.setBuffers(killed, 7);
            lk.setConst(force);
            lk.setConst(maxRecursion);
            launch(lk, int(n));
            kvn::Launcher li(d, inc);
            li.setBuffers(counted, 5);
            li.setConst(limits);
            for (const MskSoa* soa : {&shading, &runPaths}) li.setConst(soa->header());
            launch(li, int(n));
        }
        pathsB.read(d);
        return Result{hitsB.read(d), runPaths};
    };
    for (uint32_t force : {0u, 1u})
    {
        SCOPED_TRACE(force);
        const Result want = run(false, force), got = run(true, force);
        for (uint32_t i = 0; i < n; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.hits[i].m_fraction, want.hits[i].m_fraction);
            EXPECT_EQ(got.hits[i].m_idx, want.hits[i].m_idx);
            EXPECT_EQ(got.hits[i].m_subShapeIdx, want.hits[i].m_subShapeIdx);
            const uint32_t tile = n - 1 - i;
            EXPECT_EQ(0, std::memcmp(got.paths.bytes.data() + got.paths.at(0, tile),
                                     want.paths.bytes.data() + want.paths.at(0, tile), 16));
        }
        // The cases do what their comments say.
        EXPECT_EQ(got.hits[0].m_subShapeIdx, -1) << "past the limit";
        EXPECT_EQ(got.hits[1].m_idx, 7);
        EXPECT_EQ(got.paths.get<PathDepth>(0, n - 2).m_glossy, 1) << "a mirror's glossy bounce is counted";
        EXPECT_EQ(got.hits[2].m_idx, force ? -1 : 7);
        EXPECT_EQ(got.hits[3].m_subShapeIdx, force ? -1 : -2) << "the diffuse limit";
        EXPECT_EQ(got.hits[4].m_idx, 7) << "a scattering point keeps its hit";
        EXPECT_EQ(got.hits[7].m_idx, 7) << "beyond the ray count";
    }
}

// The device counts a bounce as the host does, for every closure kind: from
// counters well inside the limits and from counters at them, the depth record
// IncrementDepthKernel leaves holds the host's counts, and the hit ends
// exactly where the host reports a limit passed (the record then unchanged).
TEST_F(MaterialStageKernel, BounceCountMatchesTheHostForEveryClosureKind)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* inc = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels2, "IncrementDepthKernel");
    ASSERT_NE(inc, nullptr);
    const int kinds[] = {
#define MSK_KIND(name, value) value,
        GM_BRDF_TYPES(MSK_KIND)
#undef MSK_KIND
    };
    const Tarnel::int4 starts[] = {{0, 0, 0, 0}, {2, 1, 3, 1}};
    const Tarnel::int4 limits = {2, 1, 3, 2};
    const uint32_t kindCount = sizeof kinds / sizeof kinds[0];
    const uint32_t n = kindCount * 2;
    MskSoa shading = mskShading(n), paths = mskPaths(n);
    std::vector<Hit> hits(n, Hit{0.5f, 7, 3});
    std::vector<ClosureParams> closures;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Tarnel::int4 s = starts[i / kindCount];
        shading.set(2, i, i);
        PathDepth pd{};
        pd.m_diffuse = uint16_t(s.x);
        pd.m_glossy = uint16_t(s.y);
        pd.m_refraction = uint16_t(s.z);
        pd.m_glossyRefraction = uint16_t(s.w);
        paths.set(0, i, pd);
        closures.push_back(mskClosure(kinds[i % kindCount], 0.5f));
    }
    MskSoaBuf shadingB(d, shading), pathsB(d, paths);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> countB(d, {int(n)});
    MskBuf<ClosureParams> closuresB(d, closures);
    kvn::Launcher l(d, inc);
    const kvn::BufferInfo b[] = {{&hitsB.buffer, 0}, {&shadingB.dev.buffer, 0}, {&pathsB.dev.buffer, 0},
                                 {&countB.buffer, 0}, {&closuresB.buffer, 0}};
    l.setBuffers(b, 5);
    l.setConst(limits);
    for (const MskSoa* soa : {&shading, &paths}) l.setConst(soa->header());
    launch(l, int(n));
    const std::vector<Hit> after = hitsB.read(d);
    pathsB.read(d);

    int ended = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        Tarnel::int4 want = starts[i / kindCount];
        const Tarnel::int4 start = want;
        const bool exceeded = SharedImplementation::incrementMaterialDepth(kinds[i % kindCount], limits, &want);
        const PathDepth got = paths.get<PathDepth>(0, i);
        const Tarnel::int4 kept = exceeded ? start : want;
        EXPECT_EQ(got.m_diffuse, kept.x);
        EXPECT_EQ(got.m_glossy, kept.y);
        EXPECT_EQ(got.m_refraction, kept.z);
        EXPECT_EQ(got.m_glossyRefraction, kept.w);
        EXPECT_EQ(after[i].m_subShapeIdx, exceeded ? -2 : 3);
        ended += exceeded ? 1 : 0;
    }
    // Both outcomes occur: the limits are met by some kinds and not others.
    EXPECT_GT(ended, 0);
    EXPECT_LT(ended, int(n));
}

// Emission found by the path: a camera ray on an emitter that is not
// visible as a light passes through it as a white transparent closure and
// adds nothing; a visible emitter seen by the camera adds its full emission
// and ends the path; after a diffuse bounce the emission is weighted
// against light sampling.
TEST_F(MaterialStageKernel, ImplicitConnectionAddsEmission)
{
    kvn::Device* d = m_device.get();
    const kvn::Kernel* k = kernel(ClKernels::KernelProgram::GraphMaterialSystemKernels3, "ImplicitConnectionKernel");
    ASSERT_NE(k, nullptr);
    const uint32_t n = 3;
    const float4 down = make_float4(0.f, 0.f, -1.f, 0.f);
    MskSoa rays = mskRays(n), shading = mskShading(n), paths = mskPaths(n);
    const int shape[n] = {1, 0, 0};
    const bool primary[n] = {true, true, false};
    std::vector<Hit> hits;
    for (uint32_t i = 0; i < n; ++i)
    {
        rays.set(0, i, mskRayDown(make_float4(0.25f, 0.25f, 0.f, 0.f), down));
        hits.push_back({0.5f, 0, shape[i]});
        shading.set(0, i, i == 2 ? make_float4(0.5f, 0.5f, 0.5f, 1.f) : make_float4(1.f, 1.f, 1.f, 1.f));
        shading.set(2, i, i);
        shading.set(3, i, i);
        PathFlags f = mskFlags(primary[i] ? 0 : 1, primary[i]);
        if (!primary[i]) f.m_rayType = BRDF_LAMBERT;
        paths.set(3, i, f);
        PathDepth pd{};
        pd.m_nonTransparent = primary[i] ? 0 : 1;
        paths.set(0, i, pd);
    }
    // Mesh light 0: the triangle, area 0.5, normal +z, no portal.
    std::vector<uint8_t> record(224, 0);
    const float area = 0.5f;
    const float4 normal = make_float4(0.f, 0.f, 1.f, 0.f);
    const int32_t none = -1;
    std::memcpy(record.data() + 8, &none, 4);
    std::memcpy(record.data() + 16, &area, 4);
    std::memcpy(record.data() + 112, &normal, 16);
    std::memcpy(record.data() + 164, &none, 4);
    std::memcpy(record.data() + 168, &none, 4);

    MskScene scene(d, 0, SHAPEDATA_FLAG_VISIBLE_ALL | SHAPEDATA_FLAG_VISIBLE_LIGHT);
    MskBuf<Tarnel::uint2> seeds(d, {Tarnel::uint2{1u, 2u}});
    MskSoaBuf raysB(d, rays), shadingB(d, shading), pathsB(d, paths);
    MskBuf<Hit> hitsB(d, hits);
    MskBuf<int> count(d, {int(n)});
    MskBuf<HitNormal> normalsB(d, std::vector<HitNormal>(n, mskHitNormal()));
    MskBuf<ClosureParams> closuresB(d, std::vector<ClosureParams>(n, mskClosure(BRDF_EMISSIVE, 1.f, 2.f)));
    MskBuf<Tarnel::float2> selection(d, std::vector<Tarnel::float2>(n, Tarnel::float2{0.f, 0.5f}));
    MskBuf<Tarnel::int2> header(d, {Tarnel::int2{4, 0}});
    MskBuf<uint8_t> lightData(d, record);
    MskBuf<float4> frame(d, std::vector<float4>(n, make_float4(0.f, 0.f, 0.f, 0.f)));

    IcConsts c{};
    c.m_radianceMax = 1000.f;
    kvn::Launcher l(d, k);
    scene.bind(l);
    const kvn::BufferInfo b[] = {{&seeds.buffer, 0},    {&raysB.dev.buffer, 0}, {&hitsB.buffer, 0},
                                 {&shadingB.dev.buffer, 0}, {&count.buffer, 0}, {&normalsB.buffer, 0},
                                 {&closuresB.buffer, 0}, {&selection.buffer, 0}, {&header.buffer, 0},
                                 {&lightData.buffer, 0}, {&frame.buffer, 0},    {&pathsB.dev.buffer, 0}};
    l.setBuffers(b, 12);
    l.setConst(c);
    for (const MskSoa* soa : {&rays, &shading, &paths}) l.setConst(soa->header());
    launch(l, int(n));

    const std::vector<float4> fb = frame.read(d);
    const std::vector<ClosureParams> out = closuresB.read(d);
    const std::vector<Hit> after = hitsB.read(d);
    pathsB.read(d);

    EXPECT_EQ(fb[0].x, 0.f) << "an emitter invisible to light adds nothing";
    EXPECT_EQ(out[0].m_type, BRDF_TRANSPARENT);
    EXPECT_EQ(out[0].m_coeffx, 1.f);
    EXPECT_EQ(out[0].m_pdf, 1.f);
    EXPECT_EQ(paths.get<PathFlags>(3, 0).m_sampledBrdfType, BRDF_TRANSPARENT);
    EXPECT_EQ(after[0].m_idx, 0) << "the path goes on through it";

    EXPECT_NEAR(fb[1].x, 2.f, 1e-5f) << "seen by the camera: full emission";
    EXPECT_EQ(after[1].m_idx, -1) << "the path ends at the emitter";

    // Light pdf: distance 1 squared / (cosine 1 x area 0.5) x selection 0.5.
    EXPECT_NEAR(fb[2].x, 2.f * 0.5f * 0.5f, 1e-5f) << "weighted 1 / (1 + 1) after a diffuse bounce";
}
} // namespace
