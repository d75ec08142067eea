// Composite nodes: connection rules, the per-type slot answers and the
// factory table.
#include "CompositeTestSupport.h"

#include <Base/NodeType.h>

#include <cstring>
#include <string>

using namespace compositetest;
using Tarnel::Compositor;

// Linking rules of a node's six slots, numbered 0 to 5. A refused call returns false and changes
// nothing, while linking null is accepted and empties the slot.
TEST(CompositeNode, ConnectRefusesSelfAndSlotsOutsideTheSix)
{
    Tree t;
    CompositeNodeBase* n = t.make(Tarnel::CNODE_LERP_VALUE);
    CompositeNodeBase* c = t.make(Tarnel::CNODE_INVERSE);
    ASSERT_TRUE(n->connectInput(1, c));
    EXPECT_FALSE(n->connectInput(1, n));
    EXPECT_EQ(n->getChild(1), c) << "a refused self link leaves the slot as it was";
    EXPECT_FALSE(n->connectInput(6, c));
    EXPECT_FALSE(n->connectInput(-1, c));
    EXPECT_FALSE(n->disconnectInput(6));
    EXPECT_TRUE(n->connectInput(1, nullptr));
    EXPECT_EQ(n->getChild(1), nullptr);
    // The lerp node names only slots 0 to 2, yet slot 5 takes a child: linking depends on whether
    // the slot is connectable, not on whether it has a name.
    EXPECT_TRUE(n->connectInput(5, c));
    EXPECT_TRUE(n->disconnectInput(5));
    EXPECT_EQ(n->m_slots[5], 0u);
}

TEST(CompositeNode, FactoryTableCoversEveryTypeAndMakesExposureAndContrastArithmetic)
{
    // Sixteen distinct integer keys with 0 as the lowest and 15 as the highest leave no gap, so
    // every type in that range has an entry.
    ASSERT_EQ(Compositor::s_paramMap.size(), 16u);
    EXPECT_EQ(Compositor::s_paramMap.begin()->first, 0);
    EXPECT_EQ(Compositor::s_paramMap.rbegin()->first, 15);
    Tree t;
    // Starting at -1 lets the first node have id 0. The Tree keeps all nodes alive during the
    // loop.
    int32_t lastId = -1;
    for (const auto& [type, entry] : Compositor::s_paramMap)
    {
        CompositeNodeBase* n = t.make(type);
        const int want = (type == Tarnel::CNODE_EXPOSURE || type == Tarnel::CNODE_CONTRAST) ? 0 : type;
        EXPECT_EQ(n->getNodeType(), want) << "type " << type;
        EXPECT_EQ(n->getType(), Tarnel::NODE_COMPOSITOR);
        EXPECT_GT(n->getId(), lastId) << "ids increase in creation order";
        lastId = n->getId();
        for (uint64_t s : n->m_slots) EXPECT_EQ(s, 0u);
        if (type == 5 || type == 6 || type == 15)
        {
            for (const char* name : entry.m_names) EXPECT_STREQ(name, "") << "type " << type;
        }
    }
}

// Names, connection count, child slots and pointer slots of every class.
TEST(CompositeNode, SlotsOfEveryClass)
{
    // Expected answers for one node type. The two strings are read by slot, so position 4 speaks
    // for slot 4. A slot with 0 in both holds neither child nor pointer, like "op" of type 0 or
    // "aovtype" of type 3, which take plain numbers.
    struct Row
    {
        int type;
        const char* names[6];
        int connections;
        const char* child;   // per slot 0..5: 1 connectable
        const char* pointer; // per slot 0..5: 1 pointer
    };
    // No slot is both child and pointer: types 13 and 14 keep their pointer in slot 0 and take
    // children from slot 1 on.
    const Row rows[] = {
        {0, {"color0", "color1", "color2", "color3", "op", ""}, 5, "111101", "000000"},
        {1, {"weight", "color0", "color1", "", "", ""}, 3, "111111", "000000"},
        {2, {"color", "", "", "", "", ""}, 3, "111111", "000000"},
        {3, {"color", "aovtype", "", "", "", ""}, 3, "101111", "000000"},
        {4, {"color", "gamma", "", "", "", ""}, 3, "111111", "000000"},
        {7, {"color0", "color1", "", "", "", ""}, 3, "111111", "000000"},
        {8, {"color", "colorspace", "white", "", "", ""}, 3, "111111", "000000"},
        {9, {"color", "fov", "pow", "", "", ""}, 3, "111111", "000000"},
        {10, {"color", "", "", "", "", ""}, 3, "111111", "000000"},
        {11, {"color", "burn", "", "", "", ""}, 3, "111111", "000000"},
        {12, {"color", "exposure", "sensitivity", "fstop", "gamma", ""}, 5, "111111", "000000"},
        {13, {"lut", "color", "", "", "", ""}, 2, "011111", "100000"},
        {14, {"node", "uv", "", "", "", ""}, 2, "011111", "100000"},
        {15, {"", "", "", "", "", ""}, 3, "000000", "000000"},
    };
    Tree t;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.type);
        CompositeNodeBase* n = t.make(r.type);
        const auto& entry = Compositor::s_paramMap.at(r.type);
        // The connection count is not the number of names: type 2 names one input and still
        // answers 3.
        EXPECT_EQ(n->getNConnections(), r.connections);
        for (int s = 0; s < 6; ++s)
        {
            EXPECT_STREQ(entry.m_names[s], r.names[s]);
            EXPECT_EQ(n->connectable(s), r.child[s] == '1') << "slot " << s;
            EXPECT_EQ(n->isPointer(s), r.pointer[s] == '1') << "slot " << s;
            // Unnamed slots are skipped because an empty name must not match them. The look-up
            // answers -1 for it, as checked after the loop.
            if (r.names[s][0])
            {
                EXPECT_EQ(entry.slotOf(r.names[s]), s);
            }
        }
        EXPECT_EQ(entry.slotOf("nosuchinput"), -1);
        EXPECT_EQ(entry.slotOf(""), -1);
    }
}
