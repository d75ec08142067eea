#include "Tarnel/MaterialHelpers.h"

#include <stdexcept>

#include "Shape/ShapeBase.h"
#include "Tarnel/ApiNodes.h"

namespace Tarnel
{
namespace
{
PrincipledMaterial& requireMaterial(PrincipledMaterial* material)
{
    if (!material)
        throw std::runtime_error("Material is nullptr");
    return *material;
}

Node* requireShape(Node* shape)
{
    if (!shape)
        throw std::runtime_error("Shape is nullptr");
    return shape;
}
} // namespace

PrincipledMaterial* createMaterial(Api* api, const char* name)
{
    if (!api)
        throw std::runtime_error("Api is nullptr");
    return new PrincipledMaterial(api, name);
}

void setMaterialParamN(PrincipledMaterial* material, MaterialParams param, Node* node)
{
    requireMaterial(material).setParamN(param, node);
}

void setMaterialParamF(PrincipledMaterial* material, MaterialParams param, float x, float y, float z, float w)
{
    requireMaterial(material).setParamF(param, x, y, z, w);
}

void setMaterialParamU(PrincipledMaterial* material, MaterialParams param, uint32_t value)
{
    requireMaterial(material).setParamU(param, value);
}

void compileMaterial(PrincipledMaterial* material) { requireMaterial(material).compileMaterial(); }

void setMaterial(Node* shape, PrincipledMaterial* material)
{
    auto* target = dynamic_cast<ShapeBase*>(requireShape(shape));
    if (!target)
        return;
    target->setMaterial(material ? material->getRootNode() : nullptr);
}

void setMaterial(Node* shape, PrincipledMaterial* material, const int* faces, uint32_t count)
{
    requireShape(shape);
    requireMaterial(material);
    auto* target = nodeAs<ShapeBase>(shape, NODE_SHAPE);
    if (!target || (!faces && count))
        return;
    const void* root = material->getRootNode();
    for (uint32_t i = 0; i < count; ++i)
        target->setMaterialFace(root, faces[i]);
}
} // namespace Tarnel
