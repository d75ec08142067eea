#pragma once

// The node-graph material system.
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"
#include "Tarnel/DeviceLayer.h"

namespace Tarnel
{
class GraphMaterialSystem : public MaterialSystemBase
{
public:
    static constexpr uint32_t kSystemType = 2;

    GraphMaterialSystem() : MaterialSystemBase(kSystemType) {}
    ~GraphMaterialSystem() override = default;

    // The graph material system for a device list (the engine's default
    // material-system factory).
    static MaterialSystemBase* create(const DeviceList& devices);
    // Process start-up of the graph system's tables; repeatable.
    static void initialize();

    // Registers a shader node so that it is compiled with the graphs that
    // use it; the system then owns it. A node already present is ignored.
    virtual void pushBack(gm::ShaderNodeBase* node) = 0;

    // Whether the isotropic microfacet closures square the roughness they
    // receive. Written by the CPU renderer before a pass, read by the closures.
    static inline bool s_useSquaredRoughness = true;
};
} // namespace Tarnel
