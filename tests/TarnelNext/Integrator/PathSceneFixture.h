#pragma once

// Scenes for the CPU path tracer: engine nodes made by the factory (meshes,
// lights, an environment over a float texture, a camera), one world on the
// host device brought up to date through the CPU integrator's own geometry,
// material and light compiles, and renders of one batch of tiles accumulated
// in double precision batch by batch, the way the dispatcher merges them.
// The same scenes can be built for another integrator on a device given to
// them (PathSceneOf), through that integrator's compiles.
#include "Material/ShaderGraphFixture.h"
#include "RayCast/RayCastSceneFixture.h"

#include "Common/DeviceExt.h"
#include "Common/NodeFactory.h"
#include "Core/AovInfo.h"
#include "Core/Camera.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/Options.h"
#include "Core/PolygonMesh.h"
#include "Core/Scene.h"
#include "Core/SceneCompiler.h"
#include "Core/SphereLight.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/Texture/Texture.h"

#include <Base/Thread/ThreadPool.h>

#include <kvn/DeviceUtils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

namespace pathscenetest
{
using namespace TarnelNext;

// The path tracer with its protected members open to the tests.
class OpenPathTracer : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;
    using IntegratorCpuShared::m_lpeStoreCap;
    using IntegratorCpuShared::renderTileLine;
};

inline float4 rotationX(float angle)
{
    return float4{std::sin(0.5f * angle), 0.f, 0.f, std::cos(0.5f * angle)};
}

// The scene over an integrator of type I (constructed from the factory and
// the device wrapper): by default the CPU path tracer on a host device of
// its own; given a device (kept by its owner), any integrator on it, so the
// same scene can be built for two integrators.
template <typename I>
class PathSceneOf
{
public:
    static constexpr int kSize = 16;

    PathSceneOf() : PathSceneOf(hostDevice(), true) {}
    explicit PathSceneOf(kvn::Device* device) : PathSceneOf(device, false) {}
    ~PathSceneOf()
    {
        // The AOV keys were put in directly, without callbacks on them.
        m_options.m_aovs.clear();
        m_scene.setEnvLight(nullptr);
        m_world.reset();
        m_integrator.reset();
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) (*it)->removeReference();
        for (auto& m : m_materials) m->removeReference();
        m_systemOwner.reset();
        if (!m_ownsDevice) m_entry->set(nullptr);
        m_entry.reset();
    }
    PathSceneOf(const PathSceneOf&) = delete;
    PathSceneOf& operator=(const PathSceneOf&) = delete;

    const void* diffuse(float a)
    {
        GraphMaterialDesc* m = root();
        m->m_surface = m_graph.closure<ClosureDiffuse>(m_graph.constant(a, a, a));
        return m;
    }
    const void* emissive(float r, float g, float b)
    {
        GraphMaterialDesc* m = root();
        m->m_surface = m_graph.closure<ClosureEmissive>(m_graph.constant(r, g, b));
        return m;
    }
    // A surface emitting a checker pattern: its emission depends on the point.
    const void* emissiveTexture()
    {
        GraphMaterialDesc* m = root();
        m->m_surface = m_graph.closure<ClosureEmissive>(m_graph.make(&CheckerTexture::create));
        return m;
    }
    // A see-through surface passing t of the light in every channel. With
    // `evaluated` a checker times 0 is added to t: it changes nothing but
    // makes the material one whose transmission is found by running it at
    // each crossing; otherwise the compile folds t into the shapes.
    const void* transparent(float t, bool evaluated)
    {
        GraphMaterialDesc* m = root();
        const ShaderNodeBase* weight = m_graph.constant(t, t, t);
        if (evaluated)
            weight = m_graph.arithmetic(
                OP_ADD, weight,
                m_graph.arithmetic(OP_MUL, m_graph.make(&CheckerTexture::create), m_graph.constant(0.f, 0.f, 0.f)));
        m->m_surface = m_graph.closure<ClosureTransparent>(weight);
        return m;
    }
    GraphMaterialDesc* root()
    {
        m_materials.push_back(m_system.createMaterialRoot());
        return m_materials.back();
    }

    PolygonMesh* mesh(const std::vector<float>& v, const std::vector<int32_t>& counts,
                      const std::vector<int32_t>& indices, const void* material)
    {
        auto* m = make<PolygonMesh>(Tarnel::NODE_SHAPE, 0);
        m->vertices().setSize(v.size());
        for (size_t i = 0; i < v.size(); ++i) m->vertices()[i] = v[i];
        m->setIndices(PolygonMesh::INDEX_VTX, indices.data(), counts.data(), int32_t(counts.size()), 4);
        m->computeLocalAabb();
        // The mesh's own triangle tree, as its compile would build it.
        raycasttest::CastScene::buildBvh(m);
        if (material) m->setMaterial(material);
        return m;
    }
    // A faceted sphere of rings x segments quads (triangles at the poles).
    PolygonMesh* sphere(float4 c, float r, const void* material, int rings = 24, int segments = 48)
    {
        std::vector<float> v;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j)
            {
                const float t = float(M_PI) * float(i) / float(rings), p = 2.f * float(M_PI) * float(j) / float(segments);
                v.insert(v.end(), {c.x + r * std::sin(t) * std::cos(p), c.y + r * std::cos(t),
                                   c.z + r * std::sin(t) * std::sin(p)});
            }
        std::vector<int32_t> counts, idx;
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j)
            {
                const int a = i * segments + j, b = i * segments + (j + 1) % segments;
                counts.push_back(4);
                idx.insert(idx.end(), {a, b, b + segments, a + segments});
            }
        return mesh(v, counts, idx, material);
    }
    // The square of side 2h in the plane y = 0, facing +y.
    PolygonMesh* floor(float h, const void* material)
    {
        return mesh({-h, 0.f, -h, -h, 0.f, h, h, 0.f, h, h, 0.f, -h}, {4}, {0, 1, 2, 3}, material);
    }
    Texture* texture(int w, int h, float value)
    {
        auto* t = make<Texture>(Tarnel::NODE_TEXTURE, 0);
        t->setRes({w, h});
        std::vector<float> px(size_t(w) * size_t(h) * 4, value);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 1.f;
        TextureBase::load32(t, px.data(), 4);
        t->compile(&m_options);
        return t;
    }
    EnvLight* env(Texture* texture)
    {
        auto* l = make<EnvLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_IBL);
        l->setTexture(texture);
        m_scene.setEnvLight(l);
        return l;
    }
    SphereLight* sphereLight(float4 c, float r, float radiance)
    {
        auto* l = make<SphereLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPHERE);
        l->setTranslation(c, 0);
        l->setRadius(r);
        l->setIntensity({radiance, radiance, radiance, 1.f});
        return l;
    }
    DiskLight* diskLight(float4 c, float4 q, float r, float radiance)
    {
        auto* l = make<DiskLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_DISK);
        l->setTranslation(c, 0);
        l->setQuaternion(q, 0);
        l->setRadius(r);
        l->setAngle(float(M_PI) * 0.5f);
        l->setIntensity({radiance, radiance, radiance, 1.f});
        return l;
    }
    DirectionalLight* directional(float4 q, float e)
    {
        auto* l = make<DirectionalLight>(Tarnel::NODE_LIGHT, Tarnel::LIGHT_DIRECTIONAL);
        l->setQuaternion(q, 0);
        l->setIntensity({e, e, e, 1.f});
        return l;
    }
    // A perspective camera at p looking along -z, or an orthographic one
    // looking down (-y) over a width x width window.
    void perspective(float4 p, float fov)
    {
        m_camera->setTranslation(p, 0);
        m_camera->setF4("fov", {fov, 0.f, 0.f, 0.f});
    }
    void orthoDown(float4 p, float width)
    {
        m_camera->setTranslation(p, 0);
        m_camera->setQuaternion(rotationX(-0.5f * float(M_PI)), 0);
        m_camera->setF4("type", {1.f, 0.f, 0.f, 0.f});
        m_camera->setF4("orthowidth", {width, 0.f, 0.f, 0.f});
        m_camera->setF4("orthoheight", {width, 0.f, 0.f, 0.f});
    }

    bool update()
    {
        // What the scene compiler does first: every node compiles itself.
        for (Node* node : m_nodes)
            if (m_set.count(node)) node->compile(&m_options);
        uint32_t counts[WorldBase::kKindCount];
        const WorldBase::NodeList list = SceneCompiler::buildNodeList(m_set, 0xFFFFFFFFu, counts);
        const bool ok = m_world->update(m_integrator.get(), &m_scene, list, counts, 0xFFFFFFFFu, nullptr, &m_options);
        m_integrator->prepare(m_camera, m_world.get());
        m_integrator->copySampleCount(0, {kSize, kSize});
        return ok;
    }

    // One batch of the single 16 x 16 tile at the origin.
    void renderBatch(const IntegratorBase::OptionOverride* override = nullptr)
    {
        int2 tile{0, 0};
        m_integrator->renderTiles(m_camera, m_world.get(), {kSize, kSize}, {kSize, kSize}, &tile, 1, m_options,
                                  override);
    }
    // The mean of `batches` batches per pixel (x, y, z), pixel (i, j) at
    // [j * kSize + i].
    std::vector<float4> render(int batches)
    {
        std::vector<double> sum(size_t(kSize * kSize) * 3, 0.0);
        for (int b = 0; b < batches; ++b)
        {
            renderBatch();
            const half4* p = m_integrator->getHostTiles().getPtr();
            for (int j = 0; j < kSize; ++j)
                for (int i = 0; i < kSize; ++i)
                {
                    const half4& v = p[IntegratorCpuShared::tileEntry(0, j, i)];
                    double* s = &sum[size_t(j * kSize + i) * 3];
                    s[0] += float(v.x);
                    s[1] += float(v.y);
                    s[2] += float(v.z);
                }
        }
        std::vector<float4> out(size_t(kSize * kSize));
        const double k = 1.0 / (double(batches) * double(std::max(m_options.m_iterations, 1)));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = float4{float(sum[3 * i] * k), float(sum[3 * i + 1] * k), float(sum[3 * i + 2] * k), 0.f};
        return out;
    }

    // An AOV of a channel (and expression) keyed by a node of its own.
    const Node* aov(uint32_t channel, const char* lpe = nullptr)
    {
        const Node* key = make<Texture>(Tarnel::NODE_TEXTURE, 0);
        auto info = std::make_unique<AovInfo>();
        info->set(channel, lpe);
        m_options.m_aovs[key] = std::move(info);
        return key;
    }
    AovInfo* aovInfo(const Node* key) { return m_options.m_aovs[key].get(); }
    // The AOV's value of pixel (i, j) of the tile after a batch.
    half4 aovValue(const Node* key, int i, int j) const
    {
        IntegratorBase::BufferSet* set = m_integrator->getAovBufferSet(key);
        if (!set || !set->m_front.isAllocated()) return Tarnel::make_half4(-1.f, -1.f, -1.f, -1.f);
        return static_cast<const half4*>(set->m_front.getHandle())[IntegratorCpuShared::tileEntry(0, j, i)];
    }

    template <typename T>
    T* make(int type, int kind)
    {
        auto* node = dynamic_cast<T*>(m_factory.create(type, kind));
        EXPECT_NE(node, nullptr);
        m_nodes.push_back(node);
        if (type != Tarnel::NODE_TEXTURE) m_set.insert(node);
        return node;
    }

private:
    static kvn::Device* hostDevice()
    {
        kvn::DeviceUtils::Config config;
        config.m_type = kvn::DeviceUtils::Config::DEVICE_CPU;
        return kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, config);
    }
    PathSceneOf(kvn::Device* device, bool owns) : m_device(device), m_ownsDevice(owns)
    {
        m_entry = std::make_unique<DeviceExt>(m_device);
        m_system.init({m_entry.get()});
        m_integrator = std::make_unique<I>(&m_factory, m_entry.get());
        m_world = std::make_unique<WorldGpu>(&m_system, &m_factory, m_entry.get());
        m_camera = make<Camera>(Tarnel::NODE_CAMERA, 0);
        m_options.m_iterations = 1;
    }

public:
    NodeFactory m_factory;
    std::unique_ptr<MaterialSystem> m_systemOwner = std::make_unique<MaterialSystem>(&m_factory, nullptr);
    MaterialSystem& m_system = *m_systemOwner;
    kvn::Device* m_device = nullptr;
    bool m_ownsDevice = true;
    std::unique_ptr<DeviceExt> m_entry;
    std::unique_ptr<I> m_integrator;
    std::unique_ptr<WorldGpu> m_world;
    Scene m_scene;
    Options m_options;
    Camera* m_camera = nullptr;
    shadergraphtest::ShaderGraph m_graph;
    std::vector<GraphMaterialDesc*> m_materials;
    std::vector<Node*> m_nodes;
    std::unordered_set<void*> m_set;
};

using PathScene = PathSceneOf<OpenPathTracer>;

// The glass scene: a diffuse wall (z = 0, albedo 0.5) behind three parallel
// see-through squares (z = 0.5, 1, 1.5) that each pass `transparency` of the
// light (evaluated at each crossing or folded into the shapes, see
// transparent), lit by a sphere light in front of them beside the view,
// seen from (0, 0, 4) looking at the wall. Most of the wall sees the light
// only through all three squares, so its shadow rays cross three surfaces.
struct GlassScene
{
    static constexpr float kFov = 0.8f, kAlbedo = 0.5f, kRadius = 0.2f, kRadiance = 30.f;
    static constexpr float4 kLight{1.f, 1.f, 2.3f, 0.f}, kEye{0.f, 0.f, 4.f, 0.f};

    template <typename I>
    static void build(PathSceneOf<I>& s, float transparency, bool evaluated)
    {
        s.mesh({-3.f, -3.f, 0.f, 3.f, -3.f, 0.f, 3.f, 3.f, 0.f, -3.f, 3.f, 0.f}, {4}, {0, 1, 2, 3}, s.diffuse(kAlbedo));
        const void* glass = s.transparent(transparency, evaluated);
        for (float z : {0.5f, 1.f, 1.5f})
            s.mesh({-0.5f, -0.5f, z, 1.1f, -0.5f, z, 1.1f, 1.1f, z, -0.5f, 1.1f, z}, {4}, {0, 1, 2, 3}, glass);
        s.sphereLight(kLight, kRadius, kRadiance);
        s.perspective(kEye, kFov);
    }
};

// Mean of the channel-x values of the pixels whose predicate holds.
template <typename P>
double meanOf(const std::vector<float4>& image, P pick, int* count = nullptr)
{
    double s = 0.0;
    int n = 0;
    for (int j = 0; j < PathScene::kSize; ++j)
        for (int i = 0; i < PathScene::kSize; ++i)
            if (pick(i, j))
            {
                s += image[size_t(j * PathScene::kSize + i)].x;
                ++n;
            }
    if (count) *count = n;
    return n ? s / n : 0.0;
}
} // namespace pathscenetest
