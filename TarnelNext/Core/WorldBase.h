#pragma once

// TarnelNext::WorldBase: what the scene compiler and the dispatcher need of a
// world (one per device): bringing it up to date from the compiled node list.
#include <cstdint>
#include <vector>

namespace Tarnel
{
class Node;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class IntegratorBase;
class Options;
class Scene;

class WorldBase
{
public:
    // Nodes ordered by kind; counts[k] is the number of kind-k nodes.
    static constexpr int kKindCount = 14;
    using NodeList = std::vector<Tarnel::Node*>;

    WorldBase() = default;
    WorldBase(const WorldBase&) = delete;
    WorldBase& operator=(const WorldBase&) = delete;
    virtual ~WorldBase() = default;

    // False when the world could not be brought up to date.
    virtual bool update(IntegratorBase* integrator, Scene* scene, const NodeList& nodes, const uint32_t* counts,
                        uint32_t changes, Tarnel::ProfData* profData, Options* options) = 0;
};
} // namespace TarnelNext
