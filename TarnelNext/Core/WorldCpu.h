#pragma once

// TarnelNext::WorldCpu: a world kind without behaviour. It holds the material
// system and two empty arrays; update succeeds without doing anything and a
// ray cast never hits. The engine makes no such world.
#include "Common/VectorTypes.h"
#include "Core/WorldBase.h"

#include <Base/Array.h>

#include <memory>

namespace TarnelNext
{
class MaterialSystem;
class ShapeBase;
class TransformNode;

class WorldCpu : public WorldBase
{
public:
    explicit WorldCpu(MaterialSystem* materialSystem, NodeFactory* nodeFactory = nullptr)
        : WorldBase(nodeFactory)
        , m_materialSystem(materialSystem)
    {
    }

    bool update(IntegratorBase*, Scene*, const NodeList&, const uint32_t*, uint32_t, Tarnel::ProfData*,
                Options*) override
    {
        return true;
    }
    // The hit distance, or a negative value for no hit (always); at a hit
    // normalOut (when given) receives the geometric normal.
    virtual float castRay(const float4&, const float4&, float, float4* normalOut = nullptr) const
    {
        (void)normalOut;
        return -1.f;
    }

    MaterialSystem* getMaterialSystem() const { return m_materialSystem; }
    const Tarnel::Array<const ShapeBase*>& getShapes() const { return m_shapes; }
    const Tarnel::Array<const TransformNode*>& getNodes() const { return m_nodes; }

private:
    MaterialSystem* m_materialSystem;
    Tarnel::Array<const ShapeBase*> m_shapes;
    Tarnel::Array<const TransformNode*> m_nodes;
};
} // namespace TarnelNext
