#pragma once

// Members and systems for the scene tests: each counts its destruction, so
// that a test sees exactly which references the scene takes and releases.
#include "Camera/Camera.h"
#include "Light/PointLight.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/StubMaterialSystem.h"
#include <Base/NodeType.h>
#include "Shape/ShapeBase.h"
#include "Volume/TransformNode.h"

#include <algorithm>
#include <set>
#include <vector>

namespace TarnelTest
{
// Adds a destruction count to any engine node class.
template <typename Base>
class Counted : public Base
{
public:
    template <typename... Args>
    explicit Counted(int* destroyed, Args&&... args) : Base(std::forward<Args>(args)...), m_destroyed(destroyed)
    {
    }
    ~Counted() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    int* m_destroyed;
};

// A shape with a local box, an optional parent (instances) and a material.
class BoxShape : public Tarnel::ShapeBase
{
public:
    explicit BoxShape(Tarnel::ShapeType type = Tarnel::SHAPE_POLYGON_MESH) : ShapeBase(type) {}
    BoxShape(const Tarnel::float4& lo, const Tarnel::float4& hi) : ShapeBase(Tarnel::SHAPE_POLYGON_MESH)
    {
        m_aabb = Tarnel::Aabb(hi, lo);
    }
    int getNElements() const override { return 0; }
    const ShapeBase* getParent() const override { return m_parent; }
    void setSortedParentIdx(const uint32_t& i) override { m_sortedParentIdx = i; }
    const Tarnel::MaterialNode* getMaterial(int) const override { return m_material; }

    const ShapeBase* m_parent = nullptr;
    const Tarnel::MaterialNode* m_material = nullptr;
};

class EnvLight : public Tarnel::PointLight
{
public:
    bool isEnvironmental() const override { return true; }
};

// A stand-in for a heterogeneous volume node.
class VolumeNode : public Tarnel::TransformNode
{
public:
    VolumeNode() { m_type = Tarnel::NODE_HETERO_VOLUME; }
};

class ShaderNode : public Tarnel::gm::ShaderNodeBase
{
};

// A graph material system that records what the scene hands it.
class RecordingMaterials : public StubMaterialSystem<Tarnel::GraphMaterialSystem>
{
public:
    class Iterator : public IteratorBase
    {
    public:
        explicit Iterator(const std::vector<Tarnel::MaterialNode*>& list) : m_list(list) {}
        Tarnel::MaterialNode* operator*() const override { return m_list[m_pos]; }
        IteratorBase& operator++() override
        {
            ++m_pos;
            return *this;
        }
        bool isValid() const override { return m_pos < m_list.size(); }

    private:
        const std::vector<Tarnel::MaterialNode*>& m_list;
        size_t m_pos = 0;
    };

    void pushBack(Tarnel::gm::ShaderNodeBase* node) override { m_nodes.push_back(node); }
    uint32_t indexOf(const void* d) const override
    {
        const auto it = std::find(m_nodes.begin(), m_nodes.end(), d);
        return it == m_nodes.end() ? 0xFFFFFFFFu : static_cast<uint32_t>(it - m_nodes.begin());
    }
    bool hasVolume(const void* d) const override { return m_volumes.count(d) != 0; }
    void remove(const Tarnel::MaterialNode* n) override { m_removed.push_back(n); }
    IteratorBase* begin() const override { return new Iterator(m_nodes); }
    IteratorBase* end() const override
    {
        auto* it = new Iterator(m_nodes);
        for (size_t i = 0; i < m_nodes.size(); ++i) ++*it;
        return it;
    }

    std::vector<Tarnel::MaterialNode*> m_nodes;
    std::set<const void*> m_volumes;
    std::vector<const Tarnel::MaterialNode*> m_removed;
};
} // namespace TarnelTest
