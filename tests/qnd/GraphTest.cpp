// The operation graph: adding nodes with their checks, consumer lists,
// removal from the executable graph, look-ups by place and by name,
// anonymous nodes and the labelled walk.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ErrorCache.h"
#include "common/RunSafe.h"
#include "graph/Graph.h"
#include "graph/GraphUtils.h"
#include "graph/VisitGraph.h"
#include "FakeOperation.h"
#include "Thrown.h"

namespace {

using Node = QND::GraphNode<QND::AbstractOp>;

// The record type picks the kind of operation. The defaults describe a float32 NCHW Relu that
// AddNode accepts, so a test passes just the field it wants to be different or wrong.
template <class X = QND::ReluParams>
std::unique_ptr<QND::AbstractOp> MakeOp(const std::string& name, _qnd_dtype dtype = QND_DTYPE_FLOAT32,
                                        _qnd_data_layout layout = QND_LAYOUT_NCHW)
{
    X params;
    params.name = name;
    params.dtype = dtype;
    params.layout = layout;
    return QND::MakeAbstractOp(std::move(params));
}

using QndTest::FakeOperation;

// Keeps the order and the duplicates of the list it is given, so comparing its result checks the
// order and the number of entries as well as the names. N is deduced, which lets it take lists of
// const and of non-const nodes, from either kind of graph.
template <class N>
std::vector<std::string> Names(const std::vector<N*>& nodes)
{
    std::vector<std::string> names;
    for (const N* node : nodes)
        names.push_back(node->op->Name());
    return names;
}

class QndGraph : public ::testing::Test
{
protected:
    // The switch takes no graph, so it outlasts the fixture. TearDown turns logging on again for
    // the tests that run after this one in the same program.
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }

    QND::AbstractGraph graph;
};

TEST_F(QndGraph, AddNodeRefusesWithoutChangingTheGraph)
{
    const Node* a = graph.AddNode({}, MakeOp("a"));
    // b reads a, so the graph has one consumer entry that a refused addition could disturb.
    const Node* b = graph.AddNode({a}, MakeOp<QND::AddParams>("b"));

    // The cases show the order of the checks by carrying several faults at once. The first has a
    // zero data type and a zero layout on a name already taken, the next has two faults left, and
    // the last has just the taken name.
    struct
    {
        std::unique_ptr<QND::AbstractOp> op;
        const char* message;
    } refused[] = {
        // the data type is checked first, then the layout, then the name
        {MakeOp("b", static_cast<_qnd_dtype>(0), static_cast<_qnd_data_layout>(0)),
         "Unspecified operation output data type"},
        {MakeOp("b", QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED), "Unspecified operation output layout"},
        {MakeOp<QND::TransposeParams>("t", QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED),
         "Unspecified operation output layout"},
        {MakeOp("b"), "Operation is already in graph: b:Relu, prev: b:Add"},
    };
    // The reference is not const because each operation is moved out of the array, so a case can
    // be run once.
    for (auto& c : refused) {
        EXPECT_EQ(QND::RunSafe([&] { graph.AddNode({a}, std::move(c.op)); }), QND_ERROR_INTERNAL);
        EXPECT_EQ(QND::GetErrorMessage(), c.message);
        // The node list, the consumer list and the look-up by name are checked separately, since a
        // refusal that came too late could leave one of them changed and the others intact.
        EXPECT_EQ(Names(graph.GetNodes()), (std::vector<std::string>{"a", "b"}));
        // The refused node also named a as its input. Had it been linked before the checks, a
        // would list a second consumer here.
        EXPECT_EQ(Names(graph.GetNodeOutputs("a")), std::vector<std::string>{"b"});
        EXPECT_EQ(graph.GetNode("b"), b);
    }

    // Squeeze and Unsqueeze may leave their layout open.
    graph.AddNode({b}, MakeOp<QND::SqueezeParams>("s", QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED));
    graph.AddNode({b}, MakeOp<QND::UnsqueezeParams>("u", QND_DTYPE_FLOAT32, QND_LAYOUT_UNDEFINED));
    // The nodes are a, b, s and u; the four refused ones left nothing behind.
    EXPECT_EQ(graph.GetNodes().size(), 4u);
}

TEST_F(QndGraph, ConsumerListsFollowTheOrderOfAddition)
{
    const Node* a = graph.AddNode({}, MakeOp("A"));
    EXPECT_TRUE(graph.GetNodeOutputs("A").empty());
    // The same node is given for both operands, which is allowed and is recorded twice.
    const Node* b = graph.AddNode({a, a}, MakeOp<QND::AddParams>("B"));
    graph.AddNode({a}, MakeOp("C"));
    // The list has an entry for each use, not for each consumer: B reads A through two operands
    // and stands there twice, then C follows once. Code that counts consumers by the size of this
    // list counts B twice.
    EXPECT_EQ(Names(graph.GetNodeOutputs("A")), (std::vector<std::string>{"B", "B", "C"}));
    EXPECT_TRUE(graph.GetNodeOutputs("B").empty());
    EXPECT_EQ(b->inputs, (std::vector<const Node*>{a, a}));
    EXPECT_EQ(b->GetOutput(), b->op->GetOutput());
    // The index is the zero-based place in the order of addition, so A is 0 and B is 1.
    EXPECT_EQ(graph.GetNode(1), b);
    EXPECT_EQ(Names(graph.GetNodes()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(graph.DoesNodeExist("C"));
    EXPECT_FALSE(graph.DoesNodeExist("D"));
    EXPECT_EQ(QND::GetDType(b), QND_DTYPE_FLOAT32);
    EXPECT_EQ(QND::GetLayout(b), QND_LAYOUT_NCHW);
}

TEST_F(QndGraph, MissesNameWhatWasSought)
{
    // The look-ups are stored as plain function pointers. A lambda converts to one only if it
    // captures nothing, so the graph comes in as an argument.
    const struct
    {
        _qnd_status (*lookUp)(const QND::AbstractGraph&);
        const char* message;
    } cases[] = {
        {[](const QND::AbstractGraph& g) { return QND::RunSafe([&] { g.GetNode(0); }); },
         "Operation not found: 0. Ensure the graph is valid and topologically sorted"},
        {[](const QND::AbstractGraph& g) { return QND::RunSafe([&] { g.GetNode(std::string("x")); }); },
         "Operation not found: x. Ensure the graph is valid and topologically sorted"},
        {[](const QND::AbstractGraph& g) { return QND::RunSafe([&] { g.GetNodeOutputs("y"); }); },
         "Operation not found: y. Ensure the graph is valid and topologically sorted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lookUp(graph), QND_ERROR_INTERNAL);
        EXPECT_EQ(QND::GetErrorMessage(), c.message);
    }
    EXPECT_TRUE(graph.GetNodes().empty());
    graph.AddNode({}, MakeOp("only"));
    // With one node the valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(QND::RunSafe([&] { graph.GetNode(1); }), QND_ERROR_INTERNAL);
}

TEST_F(QndGraph, ExecutableNodesAreRemovedAndTheirNamesFreed)
{
    QND::Graph<QND::Operation> executable;
    const auto* constant = executable.AddNode({}, std::make_unique<FakeOperation>("const"));
    const auto* input = executable.AddNode({}, std::make_unique<FakeOperation>("input"));
    executable.AddNode({input}, std::make_unique<FakeOperation>("clip"));
    EXPECT_EQ(QND::RunSafe([&] { executable.AddNode({}, std::make_unique<FakeOperation>("clip")); }),
              QND_ERROR_INTERNAL);
    EXPECT_EQ(QND::GetErrorMessage(), "Operation is already in graph: clip:Fake, prev: clip:Fake");

    // Nothing reads the removed node's pointer after this call; the checks below go by its name or
    // by the remaining nodes.
    executable.RemoveNode(constant);
    EXPECT_EQ(executable.GetNodes().size(), 2u);
    // The nodes behind the removed one move up: input goes from index 1 to index 0, so an index
    // held across a removal names another node.
    EXPECT_EQ(executable.GetNodes()[0]->op->Name(), "input");
    EXPECT_FALSE(executable.DoesNodeExist("const"));
    EXPECT_EQ(QND::RunSafe([&] { executable.GetNodeOutputs("const"); }), QND_ERROR_INTERNAL);
    // The freed name can be used again, and the new node goes to the end of the order, not to the
    // old place at the front.
    executable.AddNode({}, std::make_unique<FakeOperation>("const"));
    EXPECT_EQ(executable.GetNodes().back()->op->Name(), "const");

    // A node of another graph, even under a name this graph has, is refused.
    QND::Graph<QND::Operation> other;
    const auto* foreign = other.AddNode({}, std::make_unique<FakeOperation>("input"));
    EXPECT_EQ(QND::RunSafe([&] { executable.RemoveNode(foreign); }), QND_ERROR_INTERNAL);
    EXPECT_EQ(QND::GetErrorMessage(), "Operation not found: input. Ensure the graph is valid and topologically sorted");
    EXPECT_EQ(QND::RunSafe([&] { executable.RemoveNode(nullptr); }), QND_ERROR_INTERNAL);
    // The three are input, clip and the second const: neither the foreign node nor the null one
    // removed anything.
    EXPECT_EQ(executable.GetNodes().size(), 3u);
    EXPECT_EQ(Names(executable.GetNodeOutputs("input")), std::vector<std::string>{"clip"});
}

TEST_F(QndGraph, AnonymousNodesRunLastAndAreNeverFoundNorConsumers)
{
    QND::Graph<QND::Operation> executable;
    const auto* input = executable.AddNode({}, std::make_unique<FakeOperation>("x", "Placeholder"));
    const auto* conv = executable.AddNode({input}, std::make_unique<FakeOperation>("conv", "Conv"));
    executable.AddNode({conv}, std::make_unique<FakeOperation>("relu", "Relu"));
    // Taken before the output nodes are added, so that it can be compared with the order left
    // after their removal.
    const std::vector<std::string> converted = Names(executable.GetNodes());

    // Output operations bear the name of the node they read.
    auto* out_conv = executable.AddAnonymousNode({conv}, std::make_unique<FakeOperation>("conv", "Output"));
    // x comes before conv in the graph, yet its output node is added later and so runs later:
    // index 3 is the one for conv, index 4 the one for x.
    auto* out_x = executable.AddAnonymousNode({input}, std::make_unique<FakeOperation>("x", "Output"));
    EXPECT_EQ(executable.GetNodes().size(), 5u);
    EXPECT_EQ(executable.GetNodes()[3], out_conv);
    EXPECT_EQ(executable.GetNodes()[4], out_x);
    EXPECT_EQ(out_conv->inputs, std::vector<const QND::GraphNode<QND::Operation>*>{conv});
    // The name conv is now borne by two nodes, and the look-up still gives the one added with
    // AddNode.
    EXPECT_EQ(executable.GetNode("conv"), conv);
    EXPECT_EQ(executable.GetNode("x"), input);
    // out_conv has conv among its inputs, but the link is kept in that direction alone: conv's
    // consumers remain relu. Such a node therefore does not stop relu or conv from being treated
    // as before.
    EXPECT_EQ(Names(executable.GetNodeOutputs("conv")), std::vector<std::string>{"relu"});
    EXPECT_TRUE(executable.GetNodeOutputs("relu").empty());

    executable.RemoveAnonymousNodes();
    EXPECT_EQ(Names(executable.GetNodes()), converted);
    EXPECT_EQ(executable.GetNode("conv"), conv);
    // A second call finds no anonymous node left and changes nothing.
    executable.RemoveAnonymousNodes();
    EXPECT_EQ(Names(executable.GetNodes()), converted);

    // RemoveIf edits only the order, keeping the rest in place.
    executable.RemoveIf([&](const QND::GraphNode<QND::Operation>* node) { return node == conv; });
    EXPECT_EQ(Names(executable.GetNodes()), (std::vector<std::string>{"x", "relu"}));
    // conv has left the order of execution but can still be found by name, unlike a node taken out
    // with RemoveNode.
    EXPECT_EQ(executable.GetNode("conv"), conv);
}

TEST_F(QndGraph, VisitStopsAtTheFailingNodeAndLabelsIt)
{
    QND::Graph<QND::Operation> executable;
    const auto* a = executable.AddNode({}, std::make_unique<FakeOperation>("a", "Placeholder"));
    const auto* b = executable.AddNode({a}, std::make_unique<FakeOperation>("b", "Relu"));
    executable.AddNode({b}, std::make_unique<FakeOperation>("c", "Conv"));
    executable.AddNode({}, std::make_unique<FakeOperation>("d", "Relu"));
    // The name holds the same colon that the label puts between name and type, so a label cannot
    // be split at its first colon to get the name back.
    executable.AddNode({}, std::make_unique<FakeOperation>("a:b", "Conv"));

    std::vector<std::string> visited;
    // Whatever the failure's kind or status, the walk reports -170.
    const auto failing = [&](const char* at, auto raise) {
        // The list is shared by the calls of this lambda, so it is emptied first; afterwards it
        // tells of the latest walk alone.
        visited.clear();
        return QndTest::Thrown([&] {
            QND::VisitGraph(executable, [&](QND::GraphNode<QND::Operation>& node) {
                // Recorded before the failure is raised, so the failing node is the last entry.
                visited.push_back(node.op->Name());
                if (node.op->Name() == at)
                    raise();
            });
        });
    };
    EXPECT_EQ(failing("c", [] { throw QND::Exception(QND_ERROR_UNSUPPORTED) << "message"; }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("c:Conv: message")));
    // d and a:b come after c in the order and are not reached, though neither of them depends on
    // c.
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(failing("c", [] { throw std::runtime_error("clFinish failed, status: CL_OUT_OF_RESOURCES (-5)"); }),
              std::make_pair(QND_ERROR_INTERNAL, std::string("c:Conv: clFinish failed, status: CL_OUT_OF_RESOURCES (-5)")));
    EXPECT_EQ(failing("a:b", [] { throw std::runtime_error("m"); }).second, "a:b:Conv: m");
    // a:b is the fifth node, so the walk visited the whole graph before it failed.
    EXPECT_EQ(visited.size(), 5u);
    // No node bears this name, so nothing is raised and the walk ends normally.
    EXPECT_EQ(failing("none", [] { throw std::runtime_error("m"); }).first, QND_OK);
}

} // namespace
