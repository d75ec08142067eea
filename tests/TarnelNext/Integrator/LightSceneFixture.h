/*
 * Builds little light scenes in memory: nodes come from one factory and are recorded in creation
 * order, while materials are graph roots whose closures live in one shared graph. A test makes a
 * material, passes it to a mesh or quad, adds lights, then hands the node list and the materials
 * to the code under test. Pointers given out are borrowed: the scene drops its node references
 * when it is destroyed, before its materials, graph and factory go.
 */
#pragma once

// Emitters for the light-compilation tests: meshes with constant emissive
// (one- or two-sided) or diffuse materials, sphere and disk lights,
// environment lights over a texture of given texels, and a CPU integrator
// whose tile lines do nothing, so that its material and light compilation
// can run on a host device.
#include "Common/NodeFactory.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/PolygonMesh.h"
#include "Core/SphereLight.h"
#include "Core/WorldGpu.h"
#include "Integrator/IntegratorCpu/IntegratorCpuShared.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/ShaderGraphFixture.h"
#include "Material/Texture/TextureBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lightscenetest
{
using namespace TarnelNext;

// Texels set one by one; (0, 0, 0, 1) until set.
class MapTexture : public TextureBase
{
public:
    MapTexture(int w, int h) : TextureBase(TEX_RGBA8, 7), m_texels(size_t(w) * size_t(h), float4{0.f, 0.f, 0.f, 1.f})
    {
        setRes({w, h});
    }
    // The size and raw data accessors report nothing, so texels can be read only through get.
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    // Texels are stored row by row with the width taken from getRes, so the resolution must stay
    // as constructed. In a 4 wide map, texel (1, 2) is entry 2 * 4 + 1 = 9. The third argument is
    // ignored.
    float4 get(int x, int y, int) const override { return m_texels[size_t(y) * size_t(getRes().x) + size_t(x)]; }
    void set(int x, int y, float4 v) { m_texels[size_t(y) * size_t(getRes().x) + size_t(x)] = v; }
    void fill(float4 v) { std::fill(m_texels.begin(), m_texels.end(), v); }

private:
    std::vector<float4> m_texels;
};

class NullLineIntegrator : public IntegratorCpuShared
{
public:
    using IntegratorCpuShared::IntegratorCpuShared;

protected:
    void renderTileLine(const Camera*, const WorldBase*, int2, int, int, int2, const Options&, const OptionOverride*,
                        int, const void*) override
    {
    }
};

class LightScene
{
public:
    LightScene() = default;
    ~LightScene()
    {
        // Newest nodes go first. This body runs before the member destructors, so materials and
        // factory still exist while the nodes are released.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) (*it)->removeReference();
    }
    // A copy would release the same node references a second time.
    LightScene(const LightScene&) = delete;
    LightScene& operator=(const LightScene&) = delete;

    const void* emissive(float r, float g, float b, bool twoSided = false)
    {
        GraphMaterialDesc* m = root();
        ShaderNodeBase* front = m_graph.closure<ClosureEmissive>(m_graph.constant(r, g, b));
        // Two-sided emission picks between two separate closures of the same colour by the side
        // that is hit; one-sided emission uses the front closure alone.
        if (twoSided)
            m->m_surface =
                m_graph.op<SelectSideClosure>(front, m_graph.closure<ClosureEmissive>(m_graph.constant(r, g, b)));
        else
            m->m_surface = front;
        return m;
    }
    const void* diffuse()
    {
        GraphMaterialDesc* m = root();
        m->m_surface = m_graph.closure<ClosureDiffuse>(m_graph.constant(0.5f, 0.5f, 0.5f));
        return m;
    }

    // A mesh over xyz vertices with per-face corner lists.
    PolygonMesh* mesh(const std::vector<float>& v, const std::vector<int32_t>& counts,
                      const std::vector<int32_t>& indices, const void* material)
    {
        auto* m = make<PolygonMesh>(0, 0);
        // The size counts floats, three to a vertex, so a quad needs 12.
        m->vertices().setSize(v.size());
        for (size_t i = 0; i < v.size(); ++i) m->vertices()[i] = v[i];
        m->setIndices(PolygonMesh::INDEX_VTX, indices.data(), counts.data(), int32_t(counts.size()), 4);
        m->computeLocalAabb();
        // With a null material setMaterial is not called at all.
        if (material) m->setMaterial(material);
        return m;
    }
    // A w x h quad in the z = 0 plane at (x, y), facing +z.
    PolygonMesh* quad(float x, float y, float w, float h, const void* material)
    {
        // The corners run counterclockwise seen from +z, which is what makes the quad face that
        // way.
        return mesh({x, y, 0, x + w, y, 0, x + w, y + h, 0, x, y + h, 0}, {4}, {0, 1, 2, 3}, material);
    }
    SphereLight* sphere(float4 c, float r, float4 intensity = {1.f, 1.f, 1.f, 1.f})
    {
        auto* l = make<SphereLight>(1, Tarnel::LIGHT_SPHERE);
        l->setTranslation(c, 0);
        l->setRadius(r);
        l->setIntensity(intensity);
        return l;
    }
    DiskLight* disk(float4 c, float r, float angle)
    {
        auto* l = make<DiskLight>(1, Tarnel::LIGHT_DISK);
        l->setTranslation(c, 0);
        l->setRadius(r);
        l->setAngle(angle);
        return l;
    }
    EnvLight* env(TextureBase* texture)
    {
        auto* l = make<EnvLight>(1, Tarnel::LIGHT_IBL);
        l->setTexture(texture);
        return l;
    }

    // Every node made so far, by xform uid.
    Tarnel::Array<const TransformNode*> list() const
    {
        std::vector<const TransformNode*> v(m_nodes.begin(), m_nodes.end());
        // Sorting by id makes the order independent of the order of creation.
        std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->getXformId() < b->getXformId(); });
        Tarnel::Array<const TransformNode*> out;
        for (const TransformNode* n : v) out.pushBack(n);
        return out;
    }
    std::vector<const void*> materials() const
    {
        std::vector<const void*> out;
        for (const auto& m : m_materials) out.push_back(m.get());
        return out;
    }

    NodeFactory m_factory;
    MaterialSystem m_system{&m_factory, nullptr};

private:
    GraphMaterialDesc* root()
    {
        // The vector holds owning pointers, so a root handed out earlier stays valid when the
        // vector grows.
        m_materials.emplace_back(m_system.createMaterialRoot());
        return m_materials.back().get();
    }
    template <typename T>
    T* make(int type, int kind)
    {
        // The cast checks that type and kind really name a T; a mismatch gives null and a test
        // failure.
        auto* n = dynamic_cast<T*>(m_factory.create(type, kind));
        EXPECT_NE(n, nullptr);
        m_nodes.push_back(n);
        return n;
    }

    // Declared before m_materials and so destroyed after them, since their surfaces point to nodes
    // made through this graph.
    shadergraphtest::ShaderGraph m_graph;
    std::vector<std::unique_ptr<GraphMaterialDesc>> m_materials;
    std::vector<TransformNode*> m_nodes;
};
} // namespace lightscenetest
