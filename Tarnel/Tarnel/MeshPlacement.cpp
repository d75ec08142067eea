#include "Tarnel/MeshPlacement.h"

#include <algorithm>

#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
void addShapesFitted(Api& api, const Scene& loaded, float size)
{
    if (loaded.getShapes().empty())
        return;
    const Aabb box = loaded.getWorldAabb();
    const float4 extent = box.m_max - box.m_min;
    const float largest = std::max({extent.x, extent.y, extent.z});
    const bool fit = size > 0.f && largest > 0.f;
    const float factor = fit ? size / largest : 1.f;
    const float4 centre = (box.m_max + box.m_min) * 0.5f;
    Node* scene = api.getCurrent(nullptr, NODE_SCENE);
    for (ShapeBase* shape : loaded.getShapes())
    {
        if (fit)
        {
            api.set(shape, "translation", -centre.x * factor, -centre.y * factor, -centre.z * factor, 0.f);
            api.set(shape, "scale", factor, factor, factor, 0.f);
        }
        Api::addReference(shape);
        if (shape->getNElements() == 0)
        {
            Api::removeReference(shape);
            break;
        }
        api.addToScene(scene, shape);
        Api::removeReference(shape);
    }
}
} // namespace Tarnel
