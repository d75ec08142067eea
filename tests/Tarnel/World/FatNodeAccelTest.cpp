// The fat-node array on a device: upload, in-place refit after a transform
// change, accel copies and allocation failures.
#include "Shape/MeshTestSupport.h"
#include "World/gpu/FatNodeAccel.h"
#include "World/gpu/RayCastFunc.h"
#include "kvn/Buffer.h"
#include "kvn/DeviceHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
// A host device that refuses every allocation.
class FnaRefusingDevice : public kvn::DeviceHost
{
public:
    void allocate(kvn::BufferBase* buffer, int64_t, kvn::BufferBase::BufferType) override { buffer->m_device = this; }
};

// Two meshes of two triangles side by side.
struct FnaScene
{
    PolygonMesh a, b;
    Array<ShapeBase*> shapes;
    Array<FatNode, 0> nodes;
    FatNodeTree::Layout layout;
    std::vector<ShapeData> data;

    FnaScene()
    {
        for (PolygonMesh* m : {&a, &b})
        {
            addVertices(*m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
            m->m_faces.pushBack(makeFace({0, 1, 2}));
            m->m_faces.pushBack(makeFace({0, 2, 3}));
            m->compile();
            m->m_sortedIdx = static_cast<uint32_t>(shapes.getSize());
            shapes.pushBack(m);
        }
        b.m_translation = {3, 0, 0, 0};
        data.resize(2);
        for (int i = 0; i < 2; ++i)
        {
            data[i] = ShapeData{};
            data[i].m_translation = shapes[i]->m_translation;
            data[i].m_quaternion = {0, 0, 0, 1};
            data[i].m_scale = {1, 1, 1, 1};
        }
        EXPECT_EQ(FatNodeTree::build(shapes, data.data(), 0.f, nodes, layout), 0);
    }
    static const FatNode* deviceNodes(RayCastAccelBase* accel)
    {
        auto& buffer = dynamic_cast<DefaultRayCastAccel*>(accel)->getBuffer();
        return static_cast<const FatNode*>(buffer.m_ptr);
    }
};

TEST(FatNodeAccel, UploadRefitAndCopy)
{
    kvn::DeviceHost device;
    FnaScene s;
    RayCastAccelBase* accel = nullptr;
    ASSERT_EQ(FatNodeAccel::upload(s.nodes, &device, accel), 0);
    std::unique_ptr<RayCastAccelBase> own(accel);
    const uint64_t bytes = s.nodes.getSize() * sizeof(FatNode);
    EXPECT_EQ(accel->getGpuMemoryUsage(), bytes);
    EXPECT_EQ(std::memcmp(FnaScene::deviceNodes(accel), s.nodes.getPtr(), bytes), 0);

    // Moving b far right grows the root's right box in place; the bottom
    // trees are untouched.
    s.b.m_translation = {10, 0, 0, 0};
    s.b.m_linearMotion = {2, 0, 0, 0};
    FatNodeAccel::updateTransform(s.shapes, s.layout, accel, 0.5f);
    const FatNode* dev = FnaScene::deviceNodes(accel);
    EXPECT_EQ(std::memcmp(dev, s.nodes.getPtr(), s.layout.m_root * sizeof(FatNode)), 0);
    const FatNode& root = dev[s.layout.m_root];
    ASSERT_EQ(root.m_isLeaf, 0u);
    const float right = std::max(root.getChildBox(0).m_max.x, root.getChildBox(1).m_max.x);
    // 10 + 1 wide, moved by 2 * 0.5 twice (the sample at angle 0 and the
    // final one each move the box grown so far).
    EXPECT_FLOAT_EQ(right, 13.f);
    EXPECT_EQ(root.m_child0, s.nodes[s.layout.m_root].m_child0);

    kvn::DeviceHost other;
    std::unique_ptr<RayCastAccelBase> copy(accel->copy(&other));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getGpuMemoryUsage(), bytes);
    EXPECT_EQ(std::memcmp(FnaScene::deviceNodes(copy.get()), dev, bytes), 0);

    // An empty list replaces the accel with an empty one; reuse of a large
    // enough buffer keeps its memory.
    Array<FatNode, 0> none;
    accel = own.release();
    ASSERT_EQ(FatNodeAccel::upload(none, &device, accel), 0);
    own.reset(accel);
    EXPECT_EQ(accel->getGpuMemoryUsage(), 0u);
    std::unique_ptr<RayCastAccelBase> emptyCopy(accel->copy(&other));
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(emptyCopy->getGpuMemoryUsage(), 0u);
}

TEST(FatNodeAccel, RefusedAllocationReturnsTwo)
{
    FnaRefusingDevice device;
    FnaScene s;
    RayCastAccelBase* accel = nullptr;
    EXPECT_EQ(FatNodeAccel::upload(s.nodes, &device, accel), 2);
    std::unique_ptr<RayCastAccelBase> own(accel);
    EXPECT_EQ(accel->getGpuMemoryUsage(), 0u);
    // A refit of a buffer that never got its nodes does nothing.
    FatNodeAccel::updateTransform(s.shapes, s.layout, accel, 0.f);
}
} // namespace
