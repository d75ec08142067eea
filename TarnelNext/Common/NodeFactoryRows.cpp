// The node factory's rows: one per node class of the engine, added with the
// class. Shapes (type 0: polygon meshes, instances, curves), lights (type 1, with
// the directional light for kinds without a row) and the camera (type 2)
// draw transform-node indices; textures (type 5) draw texture-node indices.
#include "Common/NodeFactory.h"

#include "Core/Camera.h"
#include "Core/CurveShape.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/PointLight.h"
#include "Core/PolygonMesh.h"
#include "Core/SphereLight.h"
#include "Core/SpotLight.h"
#include "Material/Texture/Texture.h"
#include "Material/Texture/UdimTexture.h"

namespace TarnelNext
{
namespace
{
template <typename T>
Node* makeNode(unsigned index)
{
    return new T(index);
}

// Image textures start initialised: flag word TEX_FLAG_COMPRESSED.
template <TextureType type>
Node* makeTexture(unsigned index)
{
    auto* texture = new Texture(type, index);
    texture->init();
    return texture;
}

constexpr NodeFactory::Row kEngineRows[] = {
    {Tarnel::NODE_SHAPE, Tarnel::SHAPE_POLYGON_MESH, NodeFactory::COUNTER_XFORM_NODE, makeNode<PolygonMesh>},
    {Tarnel::NODE_SHAPE, Tarnel::SHAPE_INSTANCE, NodeFactory::COUNTER_XFORM_NODE, makeNode<InstancedShape>},
    {Tarnel::NODE_SHAPE, Tarnel::SHAPE_CURVE, NodeFactory::COUNTER_XFORM_NODE, makeNode<CurveShape>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_POINT, NodeFactory::COUNTER_XFORM_NODE, makeNode<PointLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPOT, NodeFactory::COUNTER_XFORM_NODE, makeNode<SpotLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_DIRECTIONAL, NodeFactory::COUNTER_XFORM_NODE, makeNode<DirectionalLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_IBL, NodeFactory::COUNTER_XFORM_NODE, makeNode<EnvLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_SPHERE, NodeFactory::COUNTER_XFORM_NODE, makeNode<SphereLight>},
    {Tarnel::NODE_LIGHT, Tarnel::LIGHT_DISK, NodeFactory::COUNTER_XFORM_NODE, makeNode<DiskLight>},
    {Tarnel::NODE_LIGHT, NodeFactory::kAnyKind, NodeFactory::COUNTER_XFORM_NODE, makeNode<DirectionalLight>},
    {Tarnel::NODE_CAMERA, NodeFactory::kAnyKind, NodeFactory::COUNTER_XFORM_NODE, makeNode<Camera>},
    {Tarnel::NODE_TEXTURE, 0, NodeFactory::COUNTER_TEXTURE_NODE, makeTexture<TEX_RGBA16F>},
    {Tarnel::NODE_TEXTURE, 1, NodeFactory::COUNTER_TEXTURE_NODE, makeTexture<TEX_RGBA8>},
    {Tarnel::NODE_TEXTURE, 5, NodeFactory::COUNTER_TEXTURE_NODE, makeNode<UdimTexture>},
};
} // namespace

std::span<const NodeFactory::Row> NodeFactory::engineRows()
{
    return kEngineRows;
}
} // namespace TarnelNext
