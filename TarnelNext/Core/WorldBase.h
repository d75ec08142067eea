#pragma once

// TarnelNext::WorldBase: what the scene compiler and the dispatcher need of a
// world (one per device): bringing it up to date from the compiled node list,
// and the world box with the scene size the integrators derive from it.
#include <Math/Aabb.h>

#include <cstdint>
#include <vector>

namespace Tarnel
{
class Node;
class ProfData;
} // namespace Tarnel

namespace TarnelNext
{
class Camera;
class IntegratorBase;
class NodeFactory;
class Options;
class Scene;

class WorldBase
{
public:
    // Nodes ordered by kind; counts[k] is the number of kind-k nodes.
    static constexpr int kKindCount = 14;
    using NodeList = std::vector<Tarnel::Node*>;

    explicit WorldBase(NodeFactory* nodeFactory = nullptr) : m_nodeFactory(nodeFactory) {}
    WorldBase(const WorldBase&) = delete;
    WorldBase& operator=(const WorldBase&) = delete;
    virtual ~WorldBase() = default;

    // False when the world could not be brought up to date.
    virtual bool update(IntegratorBase* integrator, Scene* scene, const NodeList& nodes, const uint32_t* counts,
                        uint32_t changes, Tarnel::ProfData* profData, Options* options) = 0;
    virtual bool isEmpty() const { return false; }

    // The larger of minimum and 1.5 times the largest side of the box that
    // holds the world box and the camera's position (without a camera, the
    // world box alone).
    float updateWorldExtent(const Camera* camera, float minimum) const;

    const Tarnel::Aabb& getAabb() const { return m_aabb; }
    int32_t getBackgroundTextureIdx() const { return m_backgroundTextureIdx; }

protected:
    NodeFactory* m_nodeFactory;
    Tarnel::Aabb m_aabb;
    int32_t m_backgroundTextureIdx = -1;
};
} // namespace TarnelNext
