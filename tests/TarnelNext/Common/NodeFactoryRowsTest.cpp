// The engine's node factory rows: which class each type and kind makes and
// which index it draws.
#include "Common/NodeFactory.h"
#include "Core/Camera.h"
#include "Core/DirectionalLight.h"
#include "Core/DiskLight.h"
#include "Core/EnvLight.h"
#include "Core/InstancedShape.h"
#include "Core/PointLight.h"
#include "Core/PolygonMesh.h"
#include "Core/SphereLight.h"
#include "Core/SpotLight.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace factoryrowstest
{
struct Case
{
    int type, kind;
    const std::type_info* made; // null: nothing is made and no index drawn
};

void release(TarnelNext::Node* node)
{
    if (node) node->removeReference();
}


TEST(NextNodeFactoryRows, CamerasLightsMeshesAndInstances)
{
    const Case cases[] = {
        {2, 0, &typeid(TarnelNext::Camera)},
        {2, 77, &typeid(TarnelNext::Camera)},
        {1, 0, &typeid(TarnelNext::PointLight)},
        {1, 1, &typeid(TarnelNext::SpotLight)},
        {1, 2, &typeid(TarnelNext::DirectionalLight)},
        {1, 5, &typeid(TarnelNext::EnvLight)},
        {1, 8, &typeid(TarnelNext::SphereLight)},
        {1, 9, &typeid(TarnelNext::DiskLight)},
        {1, 4, &typeid(TarnelNext::DirectionalLight)},
        {1, -3, &typeid(TarnelNext::DirectionalLight)},
        {0, 0, &typeid(TarnelNext::PolygonMesh)},
        {0, 2, &typeid(TarnelNext::InstancedShape)},
        {0, 1, nullptr},
        {7, 0, nullptr},
    };
    TarnelNext::NodeFactory factory;
    unsigned expected = 0;
    for (const Case& c : cases)
    {
        TarnelNext::Node* node = factory.create(c.type, c.kind);
        if (!c.made)
        {
            EXPECT_EQ(node, nullptr) << c.type << "/" << c.kind;
            EXPECT_EQ(factory.getXformNodeCount(), expected);
            continue;
        }
        ASSERT_NE(node, nullptr) << c.type << "/" << c.kind;
        EXPECT_EQ(typeid(*node), *c.made) << c.type << "/" << c.kind;
        EXPECT_EQ(node->getType(), c.type);
        auto* xform = dynamic_cast<TarnelNext::TransformNode*>(node);
        ASSERT_NE(xform, nullptr);
        EXPECT_EQ(xform->getXformId(), expected);
        EXPECT_EQ(xform->getUid(), expected);
        ++expected;
        EXPECT_EQ(factory.getXformNodeCount(), expected);
        release(node);
    }
    EXPECT_EQ(factory.getTextureNodeCount(), 0u);
}
} // namespace factoryrowstest
