#include "Common/NodeFactory.h"
#include "Common/TransformNode.h"
#include "Common/Utils.h"

#include "KvnTestSupport.h"
#include "kvn/DeviceHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using TarnelNext::Node;
using TarnelNext::NodeFactory;
using TarnelNext::TransformNode;
using TarnelNext::float4;

namespace
{
// Appends its name to a shared record when told of a deletion.
class Recorder : public Tarnel::CallbackBase
{
public:
    Recorder(std::string& record, char name) : m_record(record), m_name(name) {}
    void onDelete(const void* object) override
    {
        m_record += m_name;
        m_last = object;
    }
    std::string& m_record;
    char m_name;
    const void* m_last = nullptr;
};

void expectNear(const float4& a, const float4& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}
} // namespace

TEST(NextNode, DeletionTellsEveryCallbackInRegistrationOrder)
{
    std::string record;
    Recorder a(record, 'A'), b(record, 'B'), c(record, 'C'), d(record, 'D');
    const void* address = nullptr;
    {
        Node node(Tarnel::NODE_SCENE);
        EXPECT_EQ(node.getType(), Tarnel::NODE_SCENE);
        for (Recorder* r : {&a, &b, &c, &a, &b}) node.addCallback(r); // no duplicates
        EXPECT_EQ(node.getCallbacks().getSize(), 3u);
        node.removeCallback(&d); // never added: nothing changes
        EXPECT_EQ(node.getCallbacks().getSize(), 3u);
        node.addCallback(&d);
        node.removeCallback(&d);
        EXPECT_EQ(node.getCallbacks().getSize(), 3u);
        address = &node;
    }
    EXPECT_EQ(record, "ABC");
    EXPECT_EQ(c.m_last, address);
    EXPECT_EQ(d.m_last, nullptr);
}

TEST(NextNode, CallbacksRegisterFromSeveralThreadsAtOnce)
{
    std::string record;
    std::vector<Recorder> recorders;
    for (int i = 0; i < 64; ++i) recorders.emplace_back(record, 'x');
    Node node(Tarnel::NODE_SCENE);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Every thread adds all, then removes its quarter.
            for (Recorder& r : recorders) node.addCallback(&r);
            for (size_t i = static_cast<size_t>(t); i < recorders.size(); i += 4) node.removeCallback(&recorders[i]);
        });
    for (std::thread& t : threads) t.join();
    // Each callback was removed after its own thread added it; another
    // thread may have added it again since, but never twice.
    EXPECT_LE(node.getCallbacks().getSize(), recorders.size());
    for (uint64_t i = 0; i < node.getCallbacks().getSize(); ++i)
        for (uint64_t j = i + 1; j < node.getCallbacks().getSize(); ++j)
            EXPECT_NE(node.getCallbacks()[i], node.getCallbacks()[j]);
}

TEST(NextTransformNode, StartsStillAndTakesMotionAtStepOne)
{
    TransformNode node(Tarnel::NODE_LIGHT, 0x12345, "lamp");
    EXPECT_EQ(node.getType(), Tarnel::NODE_LIGHT);
    EXPECT_STREQ(node.getName(), "lamp");
    EXPECT_EQ(node.getXformId(), 0x12345u);
    EXPECT_EQ(node.getUid(), 0x2345u);
    EXPECT_EQ(node.getFlags(), 0xFFFFu);
    EXPECT_FALSE(node.hasMotion());
    EXPECT_EQ(node.getQuaternion(0).w, 1.f);
    EXPECT_EQ(node.getScale(0).x, 1.f);
    EXPECT_FALSE(TransformNode::isSet(node.getTranslation(1)));

    const struct
    {
        int which;
        int step;
    } cases[] = {{0, 1}, {1, 7}, {2, -1}};
    for (const auto& c : cases)
    {
        TransformNode moving(Tarnel::NODE_SHAPE, 1);
        const float4 v = {2.f, 3.f, 4.f, 0.f};
        if (c.which == 0) moving.setScale(v, c.step);
        if (c.which == 1) moving.setTranslation(v, c.step);
        if (c.which == 2) moving.setQuaternion(v, c.step);
        EXPECT_TRUE(moving.hasMotion()) << c.which;
        // Step 0 is unchanged.
        EXPECT_EQ(moving.getTranslation(0).x, 0.f);
        EXPECT_EQ(moving.getScale(0).x, 1.f);
        EXPECT_EQ(moving.getQuaternion(0).x, 0.f);
    }
    TransformNode still(Tarnel::NODE_SHAPE, 1);
    still.setTranslation({1.f, 1.f, 1.f, 0.f}, 0);
    EXPECT_FALSE(still.hasMotion());
}

TEST(NextTransformNode, TransformScalesRotatesThenTranslatesAndInvertsExactly)
{
    TransformNode node(Tarnel::NODE_CAMERA, 0);
    const float h = std::sqrt(0.5f);
    node.setQuaternion({0.f, 0.f, h, h}, 0); // 90 degrees about z
    node.setScale({2.f, 3.f, 4.f, 1.f}, 0);
    node.setTranslation({10.f, 20.f, 30.f, 0.f}, 0);
    const float4 p = {1.f, 1.f, 1.f, 0.f};
    // Scaled (2, 3, 4), turned to (-3, 2, 4), moved.
    expectNear(node.transform(p), {7.f, 22.f, 34.f, 0.f});
    expectNear(node.invTransform(node.transform(p)), p);
    EXPECT_TRUE(node.getWorldAabb().isEmpty());
    EXPECT_FALSE(node.setCameraPos(nullptr));
}

TEST(NextTransformNode, NamesOfMoreThan255CharactersAreRefused)
{
    const std::string fits(255, 'n'), tooLong(256, 'n');
    EXPECT_EQ(std::string(TransformNode(Tarnel::NODE_SHAPE, 0, fits.c_str()).getName()), fits);
    EXPECT_STREQ(TransformNode(Tarnel::NODE_SHAPE, 0, tooLong.c_str()).getName(), "NAME_LENGTH_ERROR");
    EXPECT_STREQ(TransformNode(Tarnel::NODE_SHAPE, 0).getName(), "");
}

namespace
{
// Stand-ins for the engine's classes, remembering the index they were made
// with and which row made them.
struct MadeNode : TransformNode
{
    MadeNode(unsigned index, char row) : TransformNode(Tarnel::NODE_SHAPE, index), m_row(row) {}
    char m_row;
};
template <char RowName>
Node* makeNode(unsigned index)
{
    return new MadeNode(index, RowName);
}

const NodeFactory::Row kTestRows[] = {
    {0, 0, NodeFactory::COUNTER_XFORM_NODE, makeNode<'m'>},
    {1, 0, NodeFactory::COUNTER_XFORM_NODE, makeNode<'p'>},
    {1, NodeFactory::kAnyKind, NodeFactory::COUNTER_XFORM_NODE, makeNode<'d'>},
    {1, 5, NodeFactory::COUNTER_XFORM_NODE, makeNode<'e'>},
    {5, 5, NodeFactory::COUNTER_TEXTURE_NODE, makeNode<'u'>},
};
} // namespace

TEST(NextNodeFactory, RowsMakeNodesAndDrawTheirIndices)
{
    NodeFactory factory(kTestRows);
    const struct
    {
        int type, kind;
        char row; // 0: none
        unsigned xform, texture;
    } cases[] = {
        {0, 0, 'm', 1, 0}, {1, 4, 'd', 2, 0}, {1, 5, 'e', 3, 0}, {1, 0, 'p', 4, 0},
        {0, 1, 0, 4, 0},   {5, 5, 'u', 4, 1}, {5, 3, 0, 4, 1},   {9, 0, 0, 4, 1},
        {-1, 0, 0, 4, 1},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<Node> node(factory.create(c.type, c.kind));
        if (c.row)
        {
            ASSERT_NE(node, nullptr) << c.type << "/" << c.kind;
            const MadeNode& made = static_cast<const MadeNode&>(*node);
            EXPECT_EQ(made.m_row, c.row);
            // The index before the increment.
            EXPECT_EQ(made.getXformId(), (c.row == 'u' ? c.texture : c.xform) - 1);
        }
        else
            EXPECT_EQ(node, nullptr) << c.type << "/" << c.kind;
        EXPECT_EQ(factory.getXformNodeCount(), c.xform);
        EXPECT_EQ(factory.getTextureNodeCount(), c.texture);
    }
    EXPECT_EQ(factory.assignXformNodeCount(), 4u);
    EXPECT_EQ(factory.assignMaterialRootCount(), 0u);
    EXPECT_EQ(factory.assignMaterialRootCount(), 1u);
    EXPECT_EQ(factory.getXformNodeCount(), 5u);
    EXPECT_EQ(factory.getMaterialRootCount(), 2u);

    // The engine's own table: no row makes a shape of kind 1.
    NodeFactory engine;
    EXPECT_EQ(engine.create(0, 1), nullptr);
    EXPECT_EQ(engine.getXformNodeCount(), 0u);
}

TEST(NextUtils, RayHardwareBySwitchesAndDeviceNames)
{
    kvntest::DevicePtr device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_HOST, {}));
    char name[kvn::Device::kNameSize] = {};
    device->getDeviceName(name);
    ASSERT_NE(name[0], 0);
    const std::string whole = name;
    const struct
    {
        const char* disable;
        const char* debug;
        std::vector<std::string> names;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, {}, false},
        {nullptr, nullptr, {whole}, true},
        {nullptr, nullptr, {whole.substr(0, whole.size() - 1), whole + " "}, false}, // whole texts only
        {"1", "1", {whole}, false},
        {"", nullptr, {whole}, false},
        {nullptr, "0", {}, true},
    };
    for (const auto& c : cases)
    {
        kvntest::ScopedEnv disable("TNN_HWI_DISABLE", c.disable);
        kvntest::ScopedEnv debug("TNN_HWI_DEBUG", c.debug);
        TarnelNext::Utils::setRtHwDeviceNames(c.names);
        EXPECT_EQ(TarnelNext::Utils::hasRtHw(device.get()), c.expected);
    }
    TarnelNext::Utils::setRtHwDeviceNames({});
}
