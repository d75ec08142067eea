#pragma once

// The node-graph material system.
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"

namespace Tarnel
{
class GraphMaterialSystem : public MaterialSystemBase
{
public:
    static constexpr uint32_t kSystemType = 2;

    GraphMaterialSystem() : MaterialSystemBase(kSystemType) {}
    ~GraphMaterialSystem() override = default;

    // Registers a shader node so that it is compiled with the graphs that
    // use it; the system then owns it. A node already present is ignored.
    virtual void pushBack(gm::ShaderNodeBase* node) = 0;
};
} // namespace Tarnel
