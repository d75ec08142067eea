// The node factory's rows: one per node class of the engine, added with the
// class. Shapes (type 0: meshes, instances, curves), lights (type 1, with
// the directional light for kinds without a row) and the camera (type 2)
// draw transform-node indices; textures (type 5) draw texture-node indices.
#include "Common/NodeFactory.h"

#include "Core/Camera.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/PointLight.h"
#include "Core/SphereLight.h"
#include "Core/SpotLight.h"

namespace TarnelNext
{
namespace
{
template <typename T>
Node* make(unsigned index)
{
    return new T(index);
}

constexpr NodeFactory::Row kRows[] = {
    {Tarnel::NODE_SHAPE, Tarnel::SHAPE_INSTANCE, NodeFactory::COUNTER_XFORM_NODE, make<InstancedShape>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_POINT, NodeFactory::COUNTER_XFORM_NODE, make<PointLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPOT, NodeFactory::COUNTER_XFORM_NODE, make<SpotLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_DIRECTIONAL, NodeFactory::COUNTER_XFORM_NODE, make<DirectionalLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_IBL, NodeFactory::COUNTER_XFORM_NODE, make<EnvLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPHERE, NodeFactory::COUNTER_XFORM_NODE, make<SphereLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_DISK, NodeFactory::COUNTER_XFORM_NODE, make<DiskLight>},
    {Tarnel::NODE_LIGHT, NodeFactory::kAnyKind, NodeFactory::COUNTER_XFORM_NODE, make<DirectionalLight>},
    {Tarnel::NODE_CAMERA, NodeFactory::kAnyKind, NodeFactory::COUNTER_XFORM_NODE, make<Camera>},
};
} // namespace

std::span<const NodeFactory::Row> NodeFactory::engineRows()
{
    return kRows;
}
} // namespace TarnelNext
