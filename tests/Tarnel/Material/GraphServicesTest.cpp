// Evaluation of value subgraphs, parameter-name look-ups, the closure search,
// closure copies, and how links and walks treat cycles.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Material/closures/ShaderInputs.h"

#include "ExpectFloat4.h"
#include "Light/LightTestSupport.h"
#include "TarnelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Tarnel;
using Tarnel::gm::GraphMaterialSystemImpl;
using Tarnel::gm::ShaderNodeBase;

namespace
{
// Nodes made for one test and released at its end.
class SvcGraph
{
public:
    // Builds small shader graphs by hand and compares what the graph services return, refuse or
    // fail with against fixed expectations. Nodes come from a per-test pool that drops one
    // reference to each node it made when the test ends, so tests pass plain pointers around.
    // Links are written in two ways: setInputPointer stores them unchecked, which lets a test
    // plant a cycle, while connectInput reports whether the link was accepted. The random and
    // insertion tests also compare the nodes' m_order after each change, since the cycle check
    // relies on it.
    ~SvcGraph()
    {
        for (ShaderNodeBase* node : m_nodes) node->removeReference();
    }
    // Inputs fill the slots by position, so a nullptr in the list keeps its place and leaves that
    // slot empty. The links are stored without a cycle check; tests about refusal have to call
    // connectInput themselves. The caller must not release the result, because the pool does.
    ShaderNodeBase* node(uint32_t type, std::vector<ShaderNodeBase*> inputs = {})
    {
        ShaderNodeBase* n = gm::createShaderNode(type);
        m_nodes.push_back(n);
        for (size_t i = 0; i < inputs.size(); ++i) n->setInputPointer(static_cast<int>(i), inputs[i]);
        return n;
    }
    ShaderNodeBase* constant(float x, float y, float z, float w)
    {
        ShaderNodeBase* c = node(NODE_CONSTANT_TEXTURE);
        c->setInputFloat(0, x);
        c->setInputFloat(1, y);
        c->setInputFloat(2, z);
        c->setInputFloat(3, w);
        return c;
    }
    ShaderNodeBase* arithmetic(uint32_t op, std::vector<ShaderNodeBase*> inputs = {})
    {
        // Operands go in first and the operation code is written to slot 4 afterwards, so at most
        // four operands fit; a fifth would be overwritten by the code.
        ShaderNodeBase* a = node(NODE_ARITHMETIC, std::move(inputs));
        a->setInputCode(4, op);
        return a;
    }
    ShaderNodeBase* lookup(uint32_t kind)
    {
        ShaderNodeBase* l = node(NODE_INPUT_LOOKUP);
        l->setInputCode(0, kind);
        return l;
    }

private:
    std::vector<ShaderNodeBase*> m_nodes;
};

ShaderInputs svcPoint()
{
    // Value-initialised first, so that whatever is not set below does not vary between runs. The
    // two uv sets differ in every component, z included (0.25 and 0.5), which lets a result show
    // which set each component was read from.
    ShaderInputs in{};
    in.m_uv = {0.3f, 0.7f, 0.25f};
    in.m_uv1 = {0.9f, 0.8f, 0.5f};
    in.m_n = {0.f, 0.f, 1.f, 1.f};
    in.m_p = {1.f, 2.f, 3.f, 1.f};
    return in;
}

} // namespace

TEST(GraphEval, ValueNodes)
{
    SvcGraph g;
    const ShaderInputs in = svcPoint();
    const float4 blue = {0.f, 0.f, 1.f, 0.5f};
    ShaderNodeBase* weight3 = g.constant(3.f, 0.f, 0.f, 0.f);
    // Empty operands read as 1 in all components, which several rows build on: the sum gives 1 + 1
    // = 2, and the lerp with an empty weight and empty second end gives 0.5 * 0 + 0.5 * 1 = 0.5 in
    // y and z. The ternary has condition 0 and an empty operand 1, so 4 can only come from operand
    // 2. The checker sums its cell numbers: 2 + 5 = 7 is odd and gives 0, while 2 + 2 = 4 is even
    // and gives 1.
    const struct
    {
        const char* what;
        ShaderNodeBase* node;
        float4 value;
    } cases[] = {
        {"empty node", nullptr, {1.f, 1.f, 1.f, 1.f}},
        {"constant", g.constant(0.1f, 0.2f, 0.3f, 0.4f), {0.1f, 0.2f, 0.3f, 0.4f}},
        {"add of empty operands", g.arithmetic(OP_ADD), {2.f, 2.f, 2.f, 2.f}},
        {"ternary reads operand 2", g.arithmetic(TERNARY_OP, {g.constant(0, 0, 0, 0), nullptr, g.constant(4, 4, 4, 4)}),
         {4.f, 4.f, 4.f, 4.f}},
        {"lerp weight clamped to 1", g.node(NODE_LERP_VALUE, {weight3, g.constant(1, 0, 0, 1), g.constant(0, 0, 1, 0.5f)}),
         blue},
        {"lerp empty weight is 0.5", g.node(NODE_LERP_VALUE, {nullptr, g.constant(1, 0, 0, 1), nullptr}),
         {1.f, 0.5f, 0.5f, 1.f}},
        {"uv", g.lookup(INPUT_UV), {0.3f, 0.7f, 0.25f, 0.f}},
        {"uv1 keeps the first set's z", g.lookup(INPUT_UV1), {0.9f, 0.8f, 0.25f, 0.f}},
        {"normal", g.lookup(INPUT_N), in.m_n},
        {"user id without a shape", g.lookup(INPUT_USER_ID), {65535.f, 65535.f, 65535.f, 0.f}},
        {"checker at the point's uv (2 + 5 cells: odd)", g.node(NODE_CHECKER_TEXTURE), {0.f, 0.f, 0.f, 0.f}},
        {"checker at its uv input (even)", g.node(NODE_CHECKER_TEXTURE, {g.constant(0.3f, 0.3f, 0, 0)}),
         {1.f, 1.f, 1.f, 1.f}},
        {"noise stands at 0.5", g.node(NODE_NOISE2D_TEXTURE), {0.5f, 0.5f, 0.5f, 0.5f}},
        {"fresnel stands at 0.5", g.node(NODE_FRESNEL), {0.5f, 0.5f, 0.5f, 0.5f}},
        {"buffer sampler", g.node(NODE_BUFFER_SAMPLER), {1.f, 1.f, 1.f, 1.f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TarnelTest::expectNear(GraphMaterialSystemImpl::eval(c.node, in, nullptr), c.value);
    }
}

TEST(GraphEval, ImageTextureFetchesFlippedAndReportsItsTexture)
{
    SvcGraph g;
    TarnelTest::ProbeTexture texture;
    ShaderNodeBase* image = g.node(NODE_IMAGE_TEXTURE);
    image->setInputPointer(0, &texture);
    const TextureBase* seen = nullptr;
    // The node's uv input is empty, so the point's own uv (0.3, 0.7) is used. The flip turns v
    // into 1 - 0.7 = 0.3; without it the second component would come back as 0.7.
    TarnelTest::expectNear(GraphMaterialSystemImpl::eval(image, svcPoint(), &seen), {0.3f, 0.3f, 0.f, 1.f});
    EXPECT_EQ(seen, &texture);
}

TEST(GraphEval, UncoveredNodesFailWithCode5)
{
    SvcGraph g;
    const ShaderInputs in = svcPoint();
    // The nodes fail for different reasons: an operation code the evaluator does not know, a
    // look-up kind it does not serve, and node types that yield no value here. Each must raise the
    // error instead of returning some default colour.
    for (ShaderNodeBase* node : {g.arithmetic(42), g.lookup(INPUT_VALUE0), g.node(NODE_NORMAL_MAP),
                                 g.node(NODE_CLOSURE_DIFFUSE), g.node(NODE_VORONOI_TEXTURE)})
    {
        SCOPED_TRACE(node->getNodeName());
        tarneltest::expectEngineCode([&] { GraphMaterialSystemImpl::eval(node, in, nullptr); }, 5);
    }
}

TEST(GraphLookup, FindInputSlot)
{
    SvcGraph g;
    // Slot -1 means that the closure has no parameter of that name. Names are compared with case,
    // so "ke" is found on the emissive closure and "KE" is not. Two names may lead to one slot and
    // differ only in flags: on the microfacet closure both "height" and "bump" give slot 1, with
    // flags 6 and 2.
    const struct
    {
        uint32_t type;
        const char* name;
        int slot;
        unsigned flags;
    } cases[] = {
        {NODE_CLOSURE_MICROFACET, "ns", 3, 0},
        {NODE_CLOSURE_MICROFACET, "height", 1, 6},
        {NODE_CLOSURE_MICROFACET, "bump", 1, 2},
        {NODE_CLOSURE_PHONG, "ni", 2, 0},
        {NODE_CLOSURE_DIFFUSE, "height", 1, 2},
        {NODE_CLOSURE_DIFFUSE_OREN_NAYAR, "height", 1, 2},
        {NODE_CLOSURE_DIFFUSE_OREN_NAYAR, "ns", 2, 0},
        {NODE_CLOSURE_DIFFUSE_REFRACTION, "map_kd", 0, 0},
        {NODE_CLOSURE_WARD, "ns", -1, 0},
        {NODE_CLOSURE_WARD, "rotation", 4, 0},
        {NODE_CLOSURE_WARD, "height", 1, 6},
        {NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, "rotation", 5, 0},
        {NODE_CLOSURE_REFRACTION, "ni", 2, 0},
        {NODE_CLOSURE_REFLECTION, "ni", -1, 0},
        {NODE_CLOSURE_PASSTHROUGH, "ke", 0, 0},
        {NODE_CLOSURE_EMISSIVE, "ke", 0, 0},
        {NODE_CLOSURE_EMISSIVE, "KE", -1, 0},
        {NODE_CLOSURE_TRANSPARENT, "bump", -1, 0},
        {NODE_CLOSURE_VOLUME, "g", 3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(GraphMaterialSystem::s_nodeTable[c.type]) + " " + c.name);
        // Starts at a value no row expects, so the rows with flags 0 prove that the look-up writes
        // the flags itself, even when it returns -1.
        unsigned flags = 99;
        EXPECT_EQ(GraphMaterialSystemImpl::findInputSlot(g.node(c.type), c.name, &flags), c.slot);
        EXPECT_EQ(flags, c.flags);
        // The flags pointer is optional; leaving it out must not change the slot.
        EXPECT_EQ(GraphMaterialSystemImpl::findInputSlot(g.node(c.type), c.name, nullptr), c.slot);
    }
    // A node that is no plain closure, be it a value node or a blend, is an error and not merely a
    // name that was not found, so callers cannot rely on -1 for it.
    tarneltest::expectEngineCode(
        [&] { GraphMaterialSystemImpl::findInputSlot(g.node(NODE_ARITHMETIC), "kd", nullptr); }, 5);
    tarneltest::expectEngineCode(
        [&] { GraphMaterialSystemImpl::findInputSlot(g.node(NODE_BLEND_CLOSURE), "kd", nullptr); }, 5);
}

TEST(GraphLookup, FindClosure)
{
    SvcGraph g;
    ShaderNodeBase* emissive = g.node(NODE_CLOSURE_EMISSIVE);
    // Slot 0 of a blend is its weight and slots 1 and 2 are the closures. The graph holds two
    // diffuse closures on purpose, one directly under the sum and one under the blend, so that the
    // result tells the order of the search.
    ShaderNodeBase* blend = g.node(NODE_BLEND_CLOSURE, {g.constant(0.5f, 0, 0, 0), g.node(NODE_CLOSURE_DIFFUSE), emissive});
    ShaderNodeBase* add = g.node(NODE_ADD_CLOSURE, {g.node(NODE_CLOSURE_DIFFUSE), blend});
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CLOSURE_EMISSIVE), emissive);
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CLOSURE_PHONG), nullptr);
    EXPECT_EQ(GraphMaterialSystem::findClosure(nullptr, NODE_CLOSURE_EMISSIVE), nullptr);
    // The highest input is searched first.
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CLOSURE_DIFFUSE), blend->getInputNode(1));
    // A blend's weight is compared but value subgraphs are not entered.
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CONSTANT_TEXTURE), blend->getInputNode(0));
    ShaderNodeBase* hidden = g.node(NODE_CLOSURE_PHONG);
    // The lerp now stands in the weight slot with the phong closure below it. The lerp itself may
    // be compared, but its inputs are not visited, so the phong closure stays unfound.
    blend->setInputPointer(0, g.node(NODE_LERP_VALUE, {hidden}));
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CLOSURE_PHONG), nullptr);

    // A chain of 100 sums leaves one pending leaf per level: the search
    // outgrows its 64 in-place entries and still finds the deepest closure.
    ShaderNodeBase* tail = g.node(NODE_CLOSURE_WARD);
    ShaderNodeBase* chain = tail;
    for (int i = 0; i < 100; ++i) chain = g.node(NODE_ADD_CLOSURE, {g.node(NODE_CLOSURE_DIFFUSE), chain});
    EXPECT_EQ(GraphMaterialSystem::findClosure(chain, NODE_CLOSURE_WARD), tail);
    // A search without a hit also has to take back all 100 pending diffuse leaves, so this covers
    // reading the grown storage and not only writing it.
    EXPECT_EQ(GraphMaterialSystem::findClosure(chain, NODE_CLOSURE_VOLUME), nullptr);
}

TEST(GraphLookup, CloneSharesInputsAndFallsBackToDiffuse)
{
    // Must exist before the calls whose messages are checked further down.
    tarneltest::EngineLog log;
    SvcGraph g;
    ShaderNodeBase* colour = g.constant(1, 0, 0, 1);
    ShaderNodeBase* source = g.node(NODE_CLOSURE_MICROFACET, {colour, nullptr, nullptr, g.constant(0.2f, 0, 0, 0)});
    source->setName("gloss");
    // The copy is not made through the pool, so the test owns it. Only the node is copied: its
    // inputs are the same nodes as the source's, and it carries the source's m_id as well, so an
    // id does not tell the two apart.
    std::unique_ptr<ShaderNodeBase> copy(GraphMaterialSystemInl::clone(source));
    EXPECT_NE(copy.get(), source);
    EXPECT_EQ(copy->m_type, NODE_CLOSURE_MICROFACET);
    EXPECT_EQ(copy->getNConnections(), 4);
    EXPECT_EQ(copy->m_id, source->m_id);
    EXPECT_STREQ(copy->getName(), "gloss");
    EXPECT_EQ(copy->getInputNode(0), colour);
    EXPECT_EQ(copy->getInputNode(3), source->getInputNode(3));

    // A sum is not a type that clone can copy. The result is a fresh diffuse closure with an empty
    // first input, and the log names the type by its number, so callers get a usable node and must
    // look at m_type to notice the change.
    std::unique_ptr<ShaderNodeBase> fallback(GraphMaterialSystemInl::clone(g.node(NODE_ADD_CLOSURE)));
    EXPECT_EQ(fallback->m_type, NODE_CLOSURE_DIFFUSE);
    EXPECT_STREQ(fallback->getNodeName(), "NODE_CLOSURE_DIFFUSE");
    EXPECT_EQ(fallback->getInputNode(0), nullptr);
    EXPECT_NE(log.text().find("Closure type 1 is not implemented\n"), std::string::npos);
}

TEST(GraphLookup, SequentialIdsFollowFirstUse)
{
    // Numbers are handed out in the order of first request, not by address: b is asked for first
    // and gets 0. Null counts as a key of its own and uses up a number, which is why a gets 2.
    // Repeated requests return the number given before.
    GraphMaterialSystemImpl::PointerToSequencialIndex ids;
    int a = 0, b = 0;
    EXPECT_EQ(ids(&b), 0);
    EXPECT_EQ(ids(nullptr), 1);
    EXPECT_EQ(ids(&a), 2);
    EXPECT_EQ(ids(&b), 0);
    EXPECT_EQ(ids(nullptr), 1);
}

TEST(GraphCycles, LinksThatCloseACycleAreRefused)
{
    tarneltest::EngineLog log;
    SvcGraph g;
    ShaderNodeBase* a = g.arithmetic(OP_ADD);
    ShaderNodeBase* b = g.arithmetic(OP_MUL);
    ASSERT_TRUE(a->connectInput(0, b));
    // a already reads b, so this link would let b read itself through a. A refused link returns
    // false and leaves the slot as it was, here empty.
    EXPECT_FALSE(b->connectInput(1, a)); // two nodes
    EXPECT_EQ(b->getInputNode(1), nullptr);
    EXPECT_NE(log.text().find("input 1 refused: the link would close a cycle"), std::string::npos);

    ShaderNodeBase* c = g.node(NODE_LERP_VALUE);
    ASSERT_TRUE(b->connectInput(0, c));
    // The path to be found is now indirect: a reads b, b reads c, and c would read a.
    EXPECT_FALSE(c->connectInput(2, a)); // three nodes
    // Sharing without a cycle stays allowed: a diamond.
    ShaderNodeBase* shared = g.constant(1, 1, 1, 1);
    EXPECT_TRUE(c->connectInput(1, shared));
    EXPECT_TRUE(a->connectInput(1, shared));
    // Evaluated from the bottom: c mixes shared (1) with an empty input (1) and gives 1, b
    // multiplies that by an empty operand and gives 1, and a adds shared for 1 + 1 = 2. The
    // refused links have left no trace in the result.
    TarnelTest::expectNear(GraphMaterialSystemImpl::eval(a, svcPoint(), nullptr), {2.f, 2.f, 2.f, 2.f});
}

namespace
{
// Whether target can be reached from start along followed slots, by a plain
// search over the whole graph.
bool svcReaches(const ShaderNodeBase* start, const ShaderNodeBase* target)
{
    std::vector<const ShaderNodeBase*> stack{start};
    // A node is pushed only when it is first seen, so the search ends on shared inputs and even on
    // cycles.
    std::set<const ShaderNodeBase*> seen{start};
    while (!stack.empty())
    {
        const ShaderNodeBase* node = stack.back();
        stack.pop_back();
        // The start itself is tested too, so a node linked to itself counts as a cycle.
        if (node == target) return true;
        for (int i = 0; i < ShaderNodeBase::kSlots; ++i)
            if (const ShaderNodeBase* input = gm::followedInput(node, i); input && seen.insert(input).second)
                stack.push_back(input);
    }
    return false;
}

// Every followed input stands below the node it feeds in the order the
// cycle check relies on.
void svcExpectOrdered(const std::vector<ShaderNodeBase*>& nodes)
{
    for (const ShaderNodeBase* node : nodes)
        for (int i = 0; i < ShaderNodeBase::kSlots; ++i)
            if (const ShaderNodeBase* input = gm::followedInput(node, i))
            {
                // Strictly less, as equal places would not tell which of the two nodes comes
                // first. ASSERT_LT leaves only this helper, not the calling test, and needs a
                // function returning void.
                ASSERT_LT(input->m_order, node->m_order);
            }
}
} // namespace

TEST(GraphCycles, LinksInAnyOrderAreRefusedExactlyWhenTheyCloseACycle)
{
    tarneltest::EngineLog log;
    SvcGraph g;
    std::vector<ShaderNodeBase*> nodes;
    for (int i = 0; i < 40; ++i) nodes.push_back(g.arithmetic(OP_ADD));
    // The fixed seed makes every run take the same steps, so the step number in a failure message
    // is enough to reach the same graph again.
    std::mt19937 random(182);
    int refused = 0;
    for (int step = 0; step < 4000; ++step)
    {
        ShaderNodeBase* parent = nodes[random() % nodes.size()];
        // About one step in ten empties a slot. Links thus disappear as well as appear, and a link
        // refused earlier can become allowed later.
        ShaderNodeBase* child = random() % 10 == 0 ? nullptr : nodes[random() % nodes.size()];
        const int slot = static_cast<int>(random() % 2);
        // Asked before the link is tried, because an accepted link changes the graph that the
        // answer is about. Emptying a slot can never close a cycle.
        const bool closes = child && svcReaches(child, parent);
        ASSERT_EQ(parent->connectInput(slot, child), !closes) << "step " << step;
        if (closes) ++refused;
        else ASSERT_EQ(parent->getInputNode(slot), child);
        // Run after refusals too: a refused link must not leave the order half changed.
        svcExpectOrdered(nodes);
    }
    // Keeps the test from passing on a sequence that hardly ever tried to close a cycle.
    EXPECT_GT(refused, 100);
}

// A node put between the top and the rest again and again leaves less and
// less room between the two; the places are then made anew, and the check
// still refuses exactly the cycles.
TEST(GraphCycles, RepeatedInsertionUnderTheTopKeepsTheOrder)
{
    tarneltest::EngineLog log;
    SvcGraph g;
    ShaderNodeBase* bottom = g.arithmetic(OP_ADD);
    ShaderNodeBase* top = g.arithmetic(OP_ADD);
    std::vector<ShaderNodeBase*> nodes{bottom, top};
    ShaderNodeBase* below = bottom;
    for (int i = 0; i < 80; ++i)
    {
        ShaderNodeBase* inserted = g.arithmetic(OP_MUL);
        nodes.push_back(inserted);
        // The new node is linked to the chain first and only then put under top, replacing top's
        // link to the previous node. It therefore has to find a place above below and beneath top,
        // and the next round has to fit between this node and top.
        ASSERT_TRUE(inserted->connectInput(0, below));
        ASSERT_TRUE(top->connectInput(0, inserted));
        svcExpectOrdered(nodes);
        below = inserted;
    }
    EXPECT_FALSE(bottom->connectInput(1, top));
    // Index 0 is bottom and 1 is top, so a higher index from 2 on stands higher in the chain. Node
    // 60 already reaches node 5 through the nodes between them: the link from 5 up to 60 closes a
    // cycle, and the one from 60 down to 5 is a mere shortcut.
    EXPECT_FALSE(nodes[5]->connectInput(1, nodes[60]));
    EXPECT_TRUE(nodes[60]->connectInput(1, nodes[5]));
    // A node without links can still go under the lowest one, although it was made last.
    EXPECT_TRUE(bottom->connectInput(1, g.arithmetic(OP_ADD)));
}

// Links written as a stream stores them give the nodes no order; reordering
// the nodes gives them one that later links keep.
TEST(GraphCycles, ReorderingGivesStoredLinksAnOrder)
{
    SvcGraph g;
    ShaderNodeBase* top = g.arithmetic(OP_ADD);
    ShaderNodeBase* middle = g.arithmetic(OP_ADD);
    ShaderNodeBase* bottom = g.arithmetic(OP_ADD);
    top->setInputPointer(0, middle);
    middle->setInputPointer(0, bottom);
    // Listed in an order that matches neither direction of the chain, so the right result has to
    // come from the links and not from the position in the array.
    const ShaderNodeBase* const all[] = {bottom, top, middle};
    tarneltest::EngineLog log;
    gm::reorderGraph(all, 3);
    svcExpectOrdered({top, middle, bottom});
    EXPECT_FALSE(bottom->connectInput(1, top));
    EXPECT_TRUE(top->connectInput(1, bottom));
}

TEST(GraphCycles, WalksOverAStoredCycleFailInsteadOfLooping)
{
    SvcGraph g;
    ShaderNodeBase* a = g.arithmetic(OP_ADD);
    ShaderNodeBase* b = g.arithmetic(OP_MUL, {a});
    a->setInputPointer(0, b); // as a stream could store it
    // Stands outside the cycle and leads into it, so the walks that start here meet the cycle one
    // level down.
    ShaderNodeBase* closure = g.node(NODE_CLOSURE_DIFFUSE, {a});
    const ShaderInputs in = svcPoint();
    tarneltest::expectEngineCode([&] { GraphMaterialSystemImpl::eval(a, in, nullptr); }, 5);
    tarneltest::expectEngineCode([&] {
        std::string text;
        GraphMaterialSystemImpl::PointerToSequencialIndex ids;
        GraphMaterialSystemImpl::visualizeMaterial(closure, text, ids);
    }, 5);
    // printGraph writes to standard output, so the output is captured and dropped to keep it out
    // of the test's own. The capture has to be ended after the call, or later output would be
    // swallowed too.
    testing::internal::CaptureStdout();
    tarneltest::expectEngineCode([&] { GraphMaterialSystemImpl::printGraph(closure, nullptr, 0, 0); }, 5);
    testing::internal::GetCapturedStdout();

    // Closure operations in a cycle: the search ends.
    ShaderNodeBase* add = g.node(NODE_ADD_CLOSURE);
    ShaderNodeBase* sel = g.node(NODE_SELECT_SIDE_CLOSURE, {add});
    add->setInputPointer(0, sel);
    // Unlike the walks above, the closure search does not raise an error on a cycle; it runs out
    // of new nodes and reports that nothing was found.
    EXPECT_EQ(GraphMaterialSystem::findClosure(add, NODE_CLOSURE_EMISSIVE), nullptr);
}

TEST(GraphCycles, AChainDeeperThanTheLimitFailsWithoutExhaustingTheStack)
{
    SvcGraph g;
    ShaderNodeBase* chain = g.constant(1, 1, 1, 1);
    // There is no cycle here, and each step would simply return 1. The depth alone triggers the
    // failure, with the same code that a cycle gives.
    for (int i = 0; i < 5000; ++i) chain = g.arithmetic(OP_ABS, {chain});
    tarneltest::expectEngineCode([&] { GraphMaterialSystemImpl::eval(chain, svcPoint(), nullptr); }, 5);
}
