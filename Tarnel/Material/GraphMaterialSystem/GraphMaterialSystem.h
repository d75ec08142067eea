#pragma once

// The node-graph material system: the process-wide tables of node types,
// input names and creation functions, and each instance's map from closure
// nodes to closure kinds.
#include "Base/Array.h"
#include "Material/BrdfType.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"
#include "Tarnel/DeviceLayer.h"

#include <map>
#include <string>

namespace Tarnel
{
namespace gm
{
class GraphMaterialDesc;
}
class DataBuffer;
class TextureSystemBase;

// Input names of a node type in slot order ("" for a slot without a name)
// and the function that makes a node of the type (null for none).
struct MaterialParamNames
{
    const char* m_names[gm::ShaderNodeBase::kSlots] = {"", "", "", "", "", ""};
    gm::ShaderNodeBase* (*m_create)() = nullptr;
};

class GraphMaterialSystem : public MaterialSystemBase
{
public:
    static constexpr uint32_t kSystemType = 2;

    // What a CPU evaluation of a graph reads besides the shading point: the
    // textures image-texture nodes fetch and the data buffers that buffer
    // samplers index. One per render call, passed down by pointer.
    struct EvalInput
    {
        const TextureSystemBase* m_textureSystem = nullptr;
        DataBuffer* const* m_dataBuffers = nullptr;
    };

    // Resets the description counter and fills the closure map.
    GraphMaterialSystem();
    ~GraphMaterialSystem() override = default;

    // The graph material system for a device list (the engine's default
    // material-system factory).
    static MaterialSystemBase* create(const DeviceList& devices);
    // Fills s_mpMap from the node catalogue; a second call changes nothing.
    static void initialize();

    // Registers a shader node so that it is compiled with the graphs that
    // use it; the system then owns it. A node already present is ignored.
    virtual void pushBack(gm::ShaderNodeBase* node) = 0;
    using MaterialSystemBase::pushBack;

    // The closure kind a node type produces; false when the type is no closure.
    bool closureKind(uint32_t nodeType, BrdfType& kind) const;

    // Node type to input names and creation function (filled by initialize();
    // a look-up of a missing type adds an empty row).
    static std::map<int, MaterialParamNames> s_mpMap;
    // Node type to its NODE_* text, and the inverse; every ShaderNodeType but NODE_NULL.
    static std::map<uint32_t, std::string> s_nodeTable;
    static std::map<std::string, uint32_t> s_nameToNodeType;
    // Running identifier of the next material description.
    static int32_t s_materialDescCounter;

    // Registered shader nodes and descriptions, in registration order; the
    // material index of a description is its position in m_descs.
    Array<gm::ShaderNodeBase*> m_nodes;
    Array<gm::GraphMaterialDesc*> m_descs;
    // Closure node type to the closure kind it produces.
    std::map<uint32_t, BrdfType> m_closureMap;

    // Whether the isotropic microfacet closures square the roughness they
    // receive. Written by the CPU renderer before a pass, read by the closures.
    static inline bool s_useSquaredRoughness = true;
};

// Walks a graph system's nodes (positions 0 to node count - 1, in
// registration order), then its descriptions; valid while the position is
// below node count + description count, where end() stands.
class GraphMaterialSystemIterator : public MaterialSystemBase::IteratorBase
{
public:
    GraphMaterialSystemIterator(const GraphMaterialSystem* system, int position) : m_system(system), m_position(position)
    {
    }
    MaterialNode* operator*() const override;
    GraphMaterialSystemIterator& operator++() override
    {
        ++m_position;
        return *this;
    }
    bool isValid() const override;

    const GraphMaterialSystem* m_system;
    int m_position;
};

// Iterators compare by position only.
inline bool operator==(const GraphMaterialSystemIterator& a, const GraphMaterialSystemIterator& b)
{
    return a.m_position == b.m_position;
}
inline bool operator!=(const GraphMaterialSystemIterator& a, const GraphMaterialSystemIterator& b) { return !(a == b); }
} // namespace Tarnel
