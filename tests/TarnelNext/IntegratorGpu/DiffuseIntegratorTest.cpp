// The diffuse preview integrator: its light tree segment and header words on
// a host device (kept on a second compile, none without emitters), the
// shading switch, a world without shapes and a program that does not build,
// the AOV fills in the list's order; on the OpenCL device the generated
// switch builds and shades, the AOVs are filled, and a diffuse floor under a
// sphere light matches the CPU path tracer's direct light.
#include "IntegratorGpu/PreviewWorldFixture.h"
#include "Integrator/PathSceneFixture.h"

#include "Common/FrameBufferHost.h"
#include "Core/IntegratorRegistry.h"
#include "Core/AovInfo.h"
#include "Core/SphereLight.h"
#include "Material/Texture/Texture.h"
#include "Gpu/FakeDevices.h"
#include "Integrator/IntegratorCpu/LightBvh.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDiffuse.h"
#include "RayCast/RayCastSimple.h"
#include "KvnTestSupport.h"

#include <kvn/DeviceMemManager.h>
#include <kvn/ObjToMemSegment.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <string>
#include <vector>

namespace nexttest::diffuseintegrator
{
namespace
{
using namespace TarnelNext;
using previewworld::PreviewWorld;

constexpr int64_t kGiB = int64_t(1) << 30;

// A host device, a pool and its segment map, and header room for the nodes
// the factory numbers.
struct LightRig
{
    LightRig() : owner(std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB)), entry(owner.get())
    {
        pool = std::make_unique<Tarnel::DeviceMemManager>(owner.get(), 4);
        segments = std::make_unique<ObjToMemSegment<Node>>(pool.get());
        memory.m_memManager = pool.get();
        memory.m_segments = segments.get();
    }
    ~LightRig()
    {
        integrator.reset();
        for (Node* n : nodes) n->removeReference();
        segments.reset();
        pool.reset();
    }
    SphereLight* sphere(float4 c, float r)
    {
        auto* l = dynamic_cast<SphereLight*>(factory.create(Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPHERE));
        EXPECT_NE(l, nullptr);
        nodes.push_back(l);
        l->setTranslation(c, 0);
        l->setRadius(r);
        l->setIntensity({1.f, 1.f, 1.f, 1.f});
        l->compile(&options);
        return l;
    }
    TransformNode* node(int type, int kind)
    {
        auto* n = dynamic_cast<TransformNode*>(factory.create(type, kind));
        EXPECT_NE(n, nullptr);
        nodes.push_back(n);
        return n;
    }
    void compile(const std::vector<const TransformNode*>& list)
    {
        Tarnel::Array<const TransformNode*> a;
        for (const TransformNode* n : list) a.pushBack(n);
        headers.assign(64, XformNodeHeader{});
        integrator->compileLights(headers.data(), a, &memory, nullptr);
    }
    const u32* words() const { return headers[integrator->getLightSamplerNode()->getXformId()].u.m_userData.m_data; }
    std::vector<uint8_t> bytes(uint32_t from, uint32_t to) const
    {
        std::vector<uint8_t> out(to - from);
        owner->copyD2H(out.data(), pool->getMemPtr(), int64_t(out.size()), from, nullptr);
        return out;
    }

    std::unique_ptr<RecordingDevice> owner;
    DeviceExt entry;
    NodeFactory factory;
    Options options;
    std::unique_ptr<Tarnel::DeviceMemManager> pool;
    std::unique_ptr<ObjToMemSegment<Node>> segments;
    MemManager memory;
    std::vector<XformNodeHeader> headers;
    std::vector<Node*> nodes;
    std::unique_ptr<IntegratorGpuDiffuse> integrator;
};

template <typename T>
std::vector<uint8_t> bytesOf(const Tarnel::Array<T>& a)
{
    std::vector<uint8_t> out(a.getSize() * sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), a.getPtr(), out.size());
    return out;
}

TEST(DiffuseIntegrator, LightTreeSegmentIsBuiltOncePerPool)
{
    LightRig rig;
    rig.integrator = std::make_unique<IntegratorGpuDiffuse>(&rig.factory, rig.owner.get());
    EXPECT_EQ(rig.integrator->getIntegratorType(), 2);
    std::vector<const TransformNode*> lights = {rig.sphere({0.f, 2.f, 0.f, 0.f}, 0.5f),
                                                rig.sphere({3.f, 2.f, 1.f, 0.f}, 0.25f),
                                                rig.sphere({-2.f, 1.f, -4.f, 0.f}, 1.f)};
    rig.compile(lights);
    ASSERT_TRUE(rig.integrator->hasLightTree());
    const u32* w = rig.words();

    // The same tree built on the host: nodes, light offsets, bit trails, in
    // one segment, 80 + 4 + 4 bytes a record and nothing between them.
    LightExitanceEstimatorBase estimator;
    LightSamplerTree tree(&estimator);
    tree.set(lights.data(), int(lights.size()));
    ASSERT_NE(tree.getBvh(), nullptr);
    EXPECT_EQ(w[1] - w[0], 80u * tree.getBvh()->getNodes().getSize());
    EXPECT_EQ(w[2] - w[1], 4u * tree.getLightOffsets().getSize());
    EXPECT_EQ(w[3] - w[2], 4u * tree.getBittrails().getSize());
    EXPECT_EQ(rig.bytes(w[0], w[1]), bytesOf(tree.getBvh()->getNodes()));
    EXPECT_EQ(rig.bytes(w[1], w[2]), bytesOf(tree.getLightOffsets()));
    EXPECT_EQ(rig.bytes(w[2], w[3]), bytesOf(tree.getBittrails()));
    const Tarnel::MemSegment* seg = rig.segments->find(rig.integrator->getLightSamplerNode());
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->offset, w[0]);
    EXPECT_EQ(seg->size, uint64_t(w[3] - w[0]));

    // Changed lights on the same pool keep the first tree; the rebuilt
    // headers get its words again.
    const std::vector<uint8_t> first = rig.bytes(w[0], w[3]);
    const u32 kept[4] = {w[0], w[1], w[2], w[3]};
    rig.compile({lights[0]});
    EXPECT_EQ(std::vector<u32>(rig.words(), rig.words() + 4), std::vector<u32>(kept, kept + 4));
    EXPECT_EQ(rig.bytes(kept[0], kept[3]), first);
}

TEST(DiffuseIntegrator, NoEmittersMakeNoSegment)
{
    LightRig rig;
    rig.integrator = std::make_unique<IntegratorGpuDiffuse>(&rig.factory, rig.owner.get());
    // A directional light is no emitter of the tree.
    rig.compile({rig.node(Tarnel::NODE_LIGHT, Tarnel::LIGHT_DIRECTIONAL)});
    EXPECT_FALSE(rig.integrator->hasLightTree());
    EXPECT_EQ(rig.segments->find(rig.integrator->getLightSamplerNode()), nullptr);
    EXPECT_EQ(rig.pool->getNAllocatedSegs(), 0u);
    const u32* w = rig.words();
    EXPECT_EQ(w[0] | w[1] | w[2] | w[3], 0u);
    rig.compile({});
    EXPECT_FALSE(rig.integrator->hasLightTree());
}
TEST(DiffuseIntegrator, ShadingSwitchHasOneCasePerMaterialAndCloses)
{
    const uint32_t ids[] = {1, 4, 4, 9};
    const std::string text = IntegratorGpuDiffuse::makeShaderExecText(ids, 4);
    // One option token: no blank, tab or line end.
    EXPECT_EQ(text.find_first_of(" \t\n\r"), std::string::npos);
    EXPECT_EQ(text.rfind("switch(materialIdx){", 0), 0u);
    for (const char* label : {"case(1u):", "case(4u):", "case(9u):"})
    {
        const size_t at = text.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_EQ(text.find(label, at + 1), std::string::npos) << label;
    }
    EXPECT_NE(text.find("gMaterialHeaders,4u,"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 1), "}");
    // No materials: the switch still closes, every hit has no closures.
    EXPECT_EQ(IntegratorGpuDiffuse::makeShaderExecText(nullptr, 0), "switch(materialIdx){default:nClosuresOut=0;break;}");
}

struct RecordedDiffuse
{
    RecordedDiffuse() : owner(std::make_unique<RecordingDevice>(8 * kGiB, 4 * kGiB)), world(owner.get()) {}
    // The wrapper does not delete a recording device.
    std::unique_ptr<RecordingDevice> owner;
    PreviewWorld world;
};

TEST(DiffuseIntegrator, EmptyWorldLaunchesNothingAndAProgramThatDoesNotBuildEndsThePass)
{
    RecordedDiffuse r;
    std::unique_ptr<IntegratorBase> made(
        IntegratorRegistry::create(IntegratorRegistry::Diffuse, &r.world.factory, &r.world.entry));
    ASSERT_NE(made, nullptr);
    auto& diffuse = dynamic_cast<IntegratorGpuDiffuse&>(*made);
    r.world.pinhole({0.f, 0.f, 4.f, 0.f}, 0.5f);
    ASSERT_TRUE(r.world.compile(diffuse));
    Options options;
    diffuse.prepare(r.world.camera, r.world.world.get());
    r.owner->m_events.clear();
    std::vector<int2> tiles = PreviewWorld::tilesOf(32);
    diffuse.renderTiles(r.world.camera, r.world.world.get(), {32, 32}, {32, 32}, tiles.data(), 4, options, nullptr);
    EXPECT_TRUE(r.owner->m_events.empty());
    EXPECT_TRUE(r.owner->events(RecordingDevice::Op::GetKernel).empty());
    EXPECT_TRUE(r.owner->events(RecordingDevice::Op::Allocate).empty());
    EXPECT_EQ(diffuse.getRenderStatus(), 0);

    // With a shape the pass makes the two-level caster and asks for the
    // debug program with the material switch; the recording device builds
    // nothing, which ends the pass.
    r.world.quad({-2.f, -2.f, 0.f, 2.f, -2.f, 0.f, 2.f, 2.f, 0.f, -2.f, 2.f, 0.f});
    diffuse.setOocGeometry(true);
    ASSERT_TRUE(r.world.compile(diffuse));
    EXPECT_NE(dynamic_cast<const RayCastSimple*>(diffuse.getGeometryCaster()), nullptr);
    r.owner->m_events.clear();
    r.world.render(diffuse, 32, options);
    EXPECT_EQ(diffuse.getRenderStatus(), IntegratorGpuDiffuse::kStatusKernelNotBuilt);
    const auto kernels = r.owner->events(RecordingDevice::Op::GetKernel);
    ASSERT_EQ(kernels.size(), 1u);
    EXPECT_EQ(kernels[0].m_kernel, "PrimaryRayGenKernel");
    EXPECT_NE(kernels[0].m_options.find("MAX_CLOSURES=4"), std::string::npos);
    EXPECT_NE(kernels[0].m_options.find("TNN_EXECUTE_SHADER_EXEC=" + diffuse.getShaderExecText()), std::string::npos);
    EXPECT_EQ(diffuse.getShaderInputs().getByteSize(), 4 * 256 * 192);

    // Shading records the device refuses end the pass as well.
    r.owner->m_refuseAbove = 4 * 256 * 192;
    std::vector<int2> more = PreviewWorld::tilesOf(48);
    diffuse.renderTiles(r.world.camera, r.world.world.get(), {48, 48}, {48, 48}, more.data(), 9, options, nullptr);
    EXPECT_EQ(diffuse.getRenderStatus(), IntegratorGpuDiffuse::kStatusOutOfMemory);
}

// The fills follow the AOV list's order, which is the order the frame
// buffers were attached in (here against their addresses' order); an entry
// whose buffer set the device refused is skipped.
TEST(DiffuseIntegrator, AovFillsFollowTheListOrder)
{
    RecordedDiffuse r;
    IntegratorGpuDiffuse diffuse(&r.world.factory, r.owner.get());
    std::vector<FrameBufferHostBase<float4, f4_f4>> fbs(5);
    Options options;
    const uint32_t channels[] = {7, 1, 29, 5, 9};
    for (int i = 3; i >= 0; --i) options.insertAov(channels[i], &fbs[size_t(i)]);
    diffuse.prepareBufferSets(r.owner.get(), options);
    options.insertAov(channels[4], &fbs[4]);
    r.owner->m_refuseAbove = 0;
    diffuse.prepareBufferSets(r.owner.get(), options);
    r.owner->m_refuseAbove = INT64_MAX;
    ASSERT_NE(diffuse.getAovBufferSet(&fbs[4]), nullptr);
    // Erased and attached again: last.
    options.eraseAov(&fbs[2]);
    options.insertAov(channels[2], &fbs[2]);

    const std::vector<IntegratorGpuDiffuse::AovFill> fills = diffuse.getAovFills(options);
    const size_t expected[] = {3, 1, 0, 2};
    ASSERT_EQ(fills.size(), std::size(expected));
    for (size_t k = 0; k < fills.size(); ++k)
    {
        const size_t i = expected[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(fills[k].m_frameBuffer, &fbs[i]);
        EXPECT_EQ(fills[k].m_channel, channels[i]);
        EXPECT_EQ(fills[k].m_target, &diffuse.getAovBufferSet(&fbs[i])->m_front);
    }
}

// ----------------------------------------------------------------------------
// On the OpenCL device.

class DiffuseDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }
};

// The CPU tracer's scene on the OpenCL device, rendered by the diffuse
// preview: the same nodes, graph materials and compile steps.
struct GpuDiffuseScene
{
    static constexpr int kSize = pathscenetest::PathScene::kSize;

    explicit GpuDiffuseScene(kvn::Device* device) : entry(std::make_unique<DeviceExt>(device))
    {
        system.init({entry.get()});
        integrator = std::make_unique<IntegratorGpuDiffuse>(&factory, device);
        world = std::make_unique<WorldGpu>(&system, &factory, entry.get());
        camera = make<Camera>(Tarnel::NODE_CAMERA, 0);
    }
    ~GpuDiffuseScene()
    {
        options.m_aovs.clear();
        world.reset();
        integrator.reset();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->removeReference();
        for (auto& m : materials) m->removeReference();
        systemOwner.reset();
        entry.reset();
    }
    template <typename T>
    T* make(int type, int kind)
    {
        auto* node = dynamic_cast<T*>(factory.create(type, kind));
        EXPECT_NE(node, nullptr);
        nodes.push_back(node);
        set.insert(node);
        return node;
    }
    const void* diffuse(float a)
    {
        materials.push_back(system.createMaterialRoot());
        materials.back()->m_surface = graph.closure<ClosureDiffuse>(graph.constant(a, a, a));
        return materials.back();
    }
    PolygonMesh* mesh(const std::vector<float>& v, const void* material)
    {
        auto* m = make<PolygonMesh>(Tarnel::NODE_SHAPE, 0);
        m->vertices().setSize(v.size());
        for (size_t i = 0; i < v.size(); ++i) m->vertices()[i] = v[i];
        const int32_t counts[] = {4}, idx[] = {0, 1, 2, 3};
        m->setIndices(PolygonMesh::INDEX_VTX, idx, counts, 1, 4);
        m->computeLocalAabb();
        raycasttest::CastScene::buildBvh(m);
        m->setMaterial(material);
        return m;
    }
    SphereLight* sphereLight(float4 c, float r, float radiance)
    {
        auto* l = make<SphereLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPHERE);
        l->setTranslation(c, 0);
        l->setRadius(r);
        l->setIntensity({radiance, radiance, radiance, 1.f});
        return l;
    }
    bool update()
    {
        for (Node* node : nodes)
            if (set.count(node)) node->compile(&options);
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(set, 0xFFFFFFFFu, counts);
        const bool ok = world->update(integrator.get(), &scene, list, counts, 0xFFFFFFFFu, nullptr, &options);
        integrator->prepare(camera, world.get());
        integrator->copySampleCount(0, {kSize, kSize});
        return ok;
    }
    // One batch of the 16 x 16 tile at the origin, pixel (i, j) at j * 16 + i.
    std::vector<float4> renderBatch()
    {
        int2 tile{0, 0};
        integrator->renderTiles(camera, world.get(), {kSize, kSize}, {kSize, kSize}, &tile, 1, options, nullptr);
        return previewworld::PreviewWorld::readTiles(*integrator, kSize, {tile});
    }

    NodeFactory factory;
    std::unique_ptr<DeviceExt> entry;
    std::unique_ptr<MaterialSystem> systemOwner = std::make_unique<MaterialSystem>(&factory, nullptr);
    MaterialSystem& system = *systemOwner;
    std::unique_ptr<IntegratorGpuDiffuse> integrator;
    std::unique_ptr<WorldGpu> world;
    Scene scene;
    Options options;
    Camera* camera = nullptr;
    shadergraphtest::ShaderGraph graph;
    std::vector<GraphMaterialDesc*> materials;
    std::vector<Node*> nodes;
    std::unordered_set<void*> set;
};

// A plane z = 0 facing the camera on +z in two halves of their own
// materials (x < 0 and x > 0); the light in front of it, outside the view.
const std::vector<float> kWallLeft = {-2.f, -2.f, 0.f, 0.f, -2.f, 0.f, 0.f, 2.f, 0.f, -2.f, 2.f, 0.f};
const std::vector<float> kWallRight = {0.f, -2.f, 0.f, 2.f, -2.f, 0.f, 2.f, 2.f, 0.f, 0.f, 2.f, 0.f};
constexpr float kAlbedoLeft = 0.25f, kAlbedoRight = 0.75f;
constexpr float4 kLightAt{0.f, 1.6f, 1.f, 0.f};
constexpr float kLightRadius = 0.2f, kLightRadiance = 20.f, kFov = 0.5f;
constexpr float4 kEye{0.f, 0.f, 4.f, 0.f};

// Per-pixel-sample sums of the red channel over a region.
struct BlockStats
{
    double sum = 0, sq = 0;
    int64_t n = 0;
    void add(double v) { sum += v, sq += v * v, ++n; }
    double mean() const { return sum / double(n); }
    double variance() const { return std::max(sq / double(n) - mean() * mean(), 0.0); }
};

// The regions compared: the whole 16 x 16 block and the half of each
// material (the image columns 0-7 and 8-15 see one half each).
constexpr int kRegions = 3;
void addPixel(BlockStats (&stats)[kRegions], int i, double v)
{
    stats[0].add(v);
    stats[i < 8 ? 1 : 2].add(v);
}

void buildWall(GpuDiffuseScene& gpu)
{
    gpu.mesh(kWallLeft, gpu.diffuse(kAlbedoLeft));
    gpu.mesh(kWallRight, gpu.diffuse(kAlbedoRight));
    gpu.sphereLight(kLightAt, kLightRadius, kLightRadiance);
    gpu.camera->setTranslation(kEye, 0);
    gpu.camera->setF4("fov", {kFov, 0.f, 0.f, 0.f});
}

TEST_F(DiffuseDevice, PlaneUnderASphereLightMatchesTheCpuDirectLight)
{
    constexpr int kPasses = 256;
    // The CPU path tracer, direct light only.
    pathscenetest::PathScene cpu;
    cpu.mesh(kWallLeft, {4}, {0, 1, 2, 3}, cpu.diffuse(kAlbedoLeft));
    cpu.mesh(kWallRight, {4}, {0, 1, 2, 3}, cpu.diffuse(kAlbedoRight));
    cpu.sphereLight(kLightAt, kLightRadius, kLightRadiance);
    cpu.perspective(kEye, kFov);
    cpu.m_options.m_maxrecursion = 1;
    ASSERT_TRUE(cpu.update());
    BlockStats cpuStats[kRegions];
    for (int b = 0; b < kPasses; ++b)
    {
        cpu.renderBatch();
        const half4* p = cpu.m_integrator->getHostTiles().getPtr();
        for (int k = 0; k < 256; ++k)
            addPixel(cpuStats, k % 16, float(p[IntegratorCpuShared::tileEntry(0, k / 16, k % 16)].x));
    }

    // The preview with the same scene: the switch has a case per material.
    GpuDiffuseScene gpu(m_device.release());
    buildWall(gpu);
    gpu.options.m_maxrecursion = 1;
    ASSERT_TRUE(gpu.update());
    ASSERT_TRUE(gpu.integrator->hasLightTree());
    ASSERT_NE(gpu.integrator->getShaderExecText().find("case("), gpu.integrator->getShaderExecText().rfind("case("));
    BlockStats gpuStats[kRegions];
    for (int b = 0; b < kPasses; ++b)
    {
        const std::vector<float4> image = gpu.renderBatch();
        ASSERT_EQ(gpu.integrator->getRenderStatus(), 0);
        for (int k = 0; k < 256; ++k) addPixel(gpuStats, k % 16, image[size_t(k)].x);
    }
    for (int r = 0; r < kRegions; ++r)
    {
        const BlockStats &c = cpuStats[r], &g = gpuStats[r];
        const double sigma = std::sqrt(c.variance() / double(c.n) + g.variance() / double(g.n));
        EXPECT_GT(c.mean(), 0.02) << r;
        // Half-float output rounds each value by up to 2^-11 of itself.
        EXPECT_LE(std::fabs(g.mean() - c.mean()), 3.0 * sigma + 1e-3 * c.mean())
            << "region " << r << ": gpu " << g.mean() << " cpu " << c.mean() << " sigma " << sigma;
    }
    // The two materials shade differently (albedo 1 : 3 under one light).
    EXPECT_GT(gpuStats[2].mean(), 2.0 * gpuStats[1].mean());
}

TEST_F(DiffuseDevice, FirstHitsFillEveryAov)
{
    GpuDiffuseScene gpu(m_device.release());
    buildWall(gpu);
    // World position, geometric normal, and a channel the program answers
    // with the pixel's place in the frame.
    struct Aov
    {
        uint32_t channel;
        const Node* key;
    };
    std::vector<Aov> aovs = {{1, nullptr}, {5, nullptr}, {7, nullptr}};
    for (Aov& a : aovs)
    {
        a.key = gpu.make<Texture>(Tarnel::NODE_TEXTURE, 0);
        gpu.set.erase(const_cast<Node*>(a.key));
        auto info = std::make_unique<AovInfo>();
        info->set(a.channel, nullptr);
        gpu.options.m_aovs[a.key] = std::move(info);
    }
    ASSERT_TRUE(gpu.update());
    gpu.renderBatch();
    ASSERT_EQ(gpu.integrator->getRenderStatus(), 0);
    kvn::Device* d = gpu.integrator->getDevice();
    for (const Aov& a : aovs)
    {
        SCOPED_TRACE(a.channel);
        IntegratorBase::BufferSet* set = gpu.integrator->getAovBufferSet(a.key);
        ASSERT_NE(set, nullptr);
        std::vector<half4> px(256);
        d->copyD2H(px.data(), &set->m_front, int64_t(px.size() * sizeof(half4)), 0, nullptr);
        kvn::DeviceUtils::waitForCompletion(d);
        for (int k = 0; k < 256; ++k)
        {
            const int i = k % 16, j = k / 16;
            const float4 v{float(px[size_t(k)].x), float(px[size_t(k)].y), float(px[size_t(k)].z),
                           float(px[size_t(k)].w)};
            if (a.channel == 1)
            {
                // On the plane, inside the part the camera sees.
                EXPECT_NEAR(v.z, 0.f, 1e-3f) << i << "," << j;
                EXPECT_LT(std::fabs(v.x), 1.2f);
                EXPECT_LT(std::fabs(v.y), 1.2f);
            }
            else if (a.channel == 5)
            {
                EXPECT_NEAR(v.x, 0.5f, 1e-3f);
                EXPECT_NEAR(v.y, 0.5f, 1e-3f);
                EXPECT_NEAR(std::fabs(v.z - 0.5f), 0.5f, 1e-3f);
            }
            else
            {
                EXPECT_NEAR(v.x, float(i) / 16.f, 1e-3f);
                EXPECT_NEAR(v.y, float(j) / 16.f, 1e-3f);
            }
        }
        if (a.channel == 1)
        {
            // Positions run across the frame: the two ends of a row differ.
            EXPECT_GT(std::fabs(float(px[15].x) - float(px[0].x)), 1.f);
        }
    }
}
} // namespace
} // namespace nexttest::diffuseintegrator
