// Joining two graphs, through QND::ConnectGraphs and the C entry, and the
// re-keying of a node it rests on.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Ondrel_Brannox.h>

#include "GraphMaker.h"
#include "Thrown.h"
#include "graph/ConnectGraphs.h"
#include "graph/OpCopiers.h"

namespace {

using QndTest::GraphMaker;
using QndTest::Thrown;

// Gives each test two fresh graphs of two nodes. They are held by pointer so that a test can
// destroy a source and then go on using the joined result.
class QndConnectGraphs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Head: x -> Relu h1. Tail: in -> Sigmoid t1.
        GraphMaker h{*head};
        // Input runs first, as an argument, so x is stored before h1. The order matters: the last
        // copied head operation is taken as the head's output.
        h.Unary<QND::ReluParams>("h1", h.Input("x"));
        GraphMaker t{*tail};
        t.Unary<QND::SigmoidParams>("t1", t.Input("in"));
    }

    std::unique_ptr<QND::AbstractGraph> head = std::make_unique<QND::AbstractGraph>();
    std::unique_ptr<QND::AbstractGraph> tail = std::make_unique<QND::AbstractGraph>();
};

TEST_F(QndConnectGraphs, TailInputIsReplacedByTheHeadOutput)
{
    // Three nodes come out of four. The copies of x and h1 go in, h1's key is moved to G/in, where
    // G is the name of the result, and the tail's own "in" is left out. The copied Sigmoid then
    // finds h1 when it looks up G/in.
    auto result = QND::ConnectGraphs(*head, *tail, "in");
    // Either source may go at once: the result shares nothing with them.
    head.reset();
    tail.reset();

    // The name differs from one graph object to another, so expected keys are built from the
    // result's own name and cannot be written as literals.
    const std::string g = QND::GetGraphName(*result);
    const auto& nodes = result->GetNodes();
    ASSERT_EQ(nodes.size(), 3u);
    // Graph inputs keep their bare names; the other copied operations get the graph name and a
    // slash in front.
    EXPECT_EQ(nodes[0]->op->Name(), "x");
    EXPECT_EQ(nodes[1]->op->Name(), g + "/h1");
    EXPECT_EQ(nodes[1]->op->Type(), QND_OP_RELU);
    EXPECT_EQ(nodes[2]->op->Name(), g + "/t1");

    EXPECT_EQ(result->GetNode("x"), nodes[0]);
    // Key and operation name now differ for this node: it is found under G/in while its operation
    // is still called G/h1. The lookup of G/h1 below therefore has to fail.
    EXPECT_EQ(result->GetNode(g + "/in"), nodes[1]);
    EXPECT_EQ(result->GetNode(g + "/t1"), nodes[2]);
    EXPECT_FALSE(result->DoesNodeExist("in"));
    auto [status, message] = Thrown([&] { result->GetNode(g + "/h1"); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    EXPECT_EQ(message, "Operation not found: " + g + "/h1. Ensure the graph is valid and topologically sorted");

    ASSERT_EQ(nodes[1]->inputs.size(), 1u);
    EXPECT_EQ(nodes[1]->inputs[0], nodes[0]);
    // An edge is held twice, in the node's input list and in the operation's parameters. Both must
    // point into the result; a parameter still naming a source tensor would dangle now that the
    // sources are destroyed.
    EXPECT_EQ(nodes[1]->op->GetParams<QND::ReluParams>().input, nodes[0]->GetOutput());
    ASSERT_EQ(nodes[2]->inputs.size(), 1u);
    EXPECT_EQ(nodes[2]->inputs[0], nodes[1]);
    EXPECT_EQ(nodes[2]->op->GetParams<QND::SigmoidParams>().input, nodes[1]->GetOutput());
    // The consumer list still follows the operation's own name.
    EXPECT_EQ(result->GetNodeOutputs(g + "/h1").size(), 1u);
}

TEST_F(QndConnectGraphs, HeadInputNamedLikeTheTailInputIsNotCaptured)
{
    // Head: in -> Relu h1. The tail's consumer of "in" must read h1, not the
    // head's own graph input of that name.
    QND::AbstractGraph sameName;
    GraphMaker h{sameName};
    h.Unary<QND::ReluParams>("h1", h.Input("in"));
    // The bare key "in" belongs to the copied head input and G/in to h1, so the two do not
    // collide.
    auto result = QND::ConnectGraphs(sameName, *tail, "in");
    const std::string g = QND::GetGraphName(*result);
    const QND::AbstractNode* sigmoid = result->GetNode(g + "/t1");
    ASSERT_EQ(sigmoid->inputs.size(), 1u);
    EXPECT_EQ(sigmoid->inputs[0]->op->Name(), g + "/h1");
}

TEST_F(QndConnectGraphs, SingleInputHeadIsReadDirectly)
{
    QND::AbstractGraph lone;
    GraphMaker{lone}.Input("x");
    // The only head node is both input and output. It is re-keyed from x to G/in and its operation
    // stays named x, which is why the bare key is gone afterwards.
    auto result = QND::ConnectGraphs(lone, *tail, "in");
    const std::string g = QND::GetGraphName(*result);
    ASSERT_EQ(result->GetNodes().size(), 2u);
    EXPECT_EQ(result->GetNode(g + "/in")->op->Name(), "x");
    EXPECT_FALSE(result->DoesNodeExist("x"));
    EXPECT_EQ(result->GetNode(g + "/t1")->inputs[0], result->GetNodes()[0]);
}

TEST_F(QndConnectGraphs, OperationsWithoutCopierAreLeftOut)
{
    // A trailing Assign (over a Variable) is dropped; h1 stays the output.
    GraphMaker h{*head};
    // The head now holds x, h1, v and a, in that order. If the Assign counted as the last
    // operation, the tail would be wired to it and not to h1.
    const QND::AbstractNode* variable = h.Add(QND::VariableParams(), "v");
    QND::AssignParams assign;
    assign.variable = variable->GetOutput();
    assign.value = head->GetNode("h1")->GetOutput();
    h.Add(std::move(assign), "a", {variable, head->GetNode("h1")});

    auto result = QND::ConnectGraphs(*head, *tail, "in");
    const std::string g = QND::GetGraphName(*result);
    // Six source nodes less v, a and the tail's "in" leave x, h1 and t1.
    ASSERT_EQ(result->GetNodes().size(), 3u);
    EXPECT_EQ(result->GetNode(g + "/in")->op->Type(), QND_OP_RELU);
}

TEST_F(QndConnectGraphs, Failures)
{
    QND::AbstractGraph empty;
    QND::AbstractGraph onlyVariable;
    // This graph has a node, but one that is not copied, so it ends like the empty graph: what
    // counts is what reached the result.
    GraphMaker{onlyVariable}.Add(QND::VariableParams(), "v");
    QND::AbstractGraph readsVariable;
    GraphMaker r{readsVariable};
    r.Input("in");
    // The Relu is copied but the Variable it reads is not, so looking up its input under G/var
    // fails.
    r.Unary<QND::ReluParams>("r", r.Add(QND::VariableParams(), "var"));

    for (QND::AbstractGraph* nothingCopied : {&empty, &onlyVariable}) {
        auto [status, message] = Thrown([&] { QND::ConnectGraphs(*nothingCopied, *tail, "in"); });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(message, "Graph is empty");
    }

    auto [status, message] = Thrown([&] { QND::ConnectGraphs(*head, readsVariable, "in"); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    // The graph name contains a number that changes between runs, so only the text before and
    // after it is compared.
    EXPECT_EQ(message.rfind("Operation not found: QNDGraph_0x", 0), 0u) << message;
    EXPECT_NE(message.find("/var. Ensure the graph is valid and topologically sorted"), std::string::npos)
        << message;

    // A tail node named like a head node other than the last one: the head
    // output cannot take the key G/in, which the copy of "in" holds.
    QND::AbstractGraph clash;
    GraphMaker c{clash};
    c.Unary<QND::ReluParams>("last", c.Unary<QND::ReluParams>("in", c.Input("x")));
    auto [clashStatus, clashMessage] = Thrown([&] { QND::ConnectGraphs(clash, *tail, "in"); });
    EXPECT_EQ(clashStatus, QND_ERROR_INTERNAL);
    EXPECT_EQ(clashMessage.rfind("Operation is already in graph: ", 0), 0u) << clashMessage;
}

TEST_F(QndConnectGraphs, UnknownTailInputLeavesBothSideBySide)
{
    auto result = QND::ConnectGraphs(*head, *tail, "nowhere");
    const std::string g = QND::GetGraphName(*result);
    // With no tail input of that name h1 keeps its key, and the result holds x, h1, in and t1. The
    // Sigmoid goes on reading the tail's own input, which keeps its bare name.
    ASSERT_EQ(result->GetNodes().size(), 4u);
    EXPECT_TRUE(result->DoesNodeExist(g + "/h1"));
    EXPECT_EQ(result->GetNode(g + "/t1")->inputs[0], result->GetNode("in"));
}

TEST_F(QndConnectGraphs, CEntryMakesGraphsOfTheirOwnName)
{
    // These handles only refer to graphs the fixture still owns, so they must not be passed to
    // qndReleaseGraph. The two results made below belong to the caller and are released.
    _qnd_graph* headHandle = QND::MakeHandle(head.get());
    _qnd_graph* tailHandle = QND::MakeHandle(tail.get());
    _qnd_graph* first = nullptr;
    _qnd_graph* second = nullptr;
    ASSERT_EQ(qndConnectGraphs(headHandle, tailHandle, "in", &first), QND_OK);
    // The same sources are joined a second time, which works only if the first join left them
    // unchanged.
    ASSERT_EQ(qndConnectGraphs(headHandle, tailHandle, "in", &second), QND_OK);
    const std::string g1 = QND::GetGraphName(*QND::FromHandle(first));
    const std::string g2 = QND::GetGraphName(*QND::FromHandle(second));
    EXPECT_NE(g1, g2);
    EXPECT_TRUE(QND::FromHandle(first)->DoesNodeExist(g1 + "/t1"));
    EXPECT_TRUE(QND::FromHandle(second)->DoesNodeExist(g2 + "/t1"));
    qndReleaseGraph(first);
    qndReleaseGraph(second);

    QND::AbstractGraph empty;
    _qnd_graph* none = nullptr;
    qndSetLoggingEnabled(QND_FALSE);
    EXPECT_EQ(qndConnectGraphs(QND::MakeHandle(&empty), tailHandle, "in", &none), QND_ERROR_INTERNAL);
    qndSetLoggingEnabled(QND_TRUE);
    EXPECT_STREQ(qndGetLastError(nullptr), "Graph is empty");
    EXPECT_EQ(none, nullptr);
}

TEST(QndRenameNode, MovesTheKeyOnlyAndRefusesTakenKeys)
{
    QND::AbstractGraph graph;
    GraphMaker m{graph};
    const QND::AbstractNode* a = m.Input("a");
    const QND::AbstractNode* b = m.Unary<QND::ReluParams>("b", a);

    // Only the lookup key moves. The operation's name, the node's place in the list and the
    // pointers held by its consumers stay as they were.
    graph.RenameNode(a, "renamed");
    EXPECT_EQ(graph.GetNode("renamed"), a);
    EXPECT_EQ(a->op->Name(), "a");
    EXPECT_FALSE(graph.DoesNodeExist("a"));
    EXPECT_EQ(graph.GetNodes()[0], a);
    EXPECT_EQ(b->inputs[0], a);

    QND::AbstractGraph other;
    // Its operation name "b" is a key in graph, but that key leads to another node. Finding the
    // name is therefore not enough; the node itself must match too.
    const QND::AbstractNode* stranger = GraphMaker{other}.Input("b");
    // The node's key is not its operation's name any more, so it is not
    // found either; both throw with the node's address.
    for (const QND::AbstractNode* missing : {a, stranger}) {
        auto [status, message] = Thrown([&] { graph.RenameNode(missing, "c"); });
        EXPECT_EQ(status, QND_ERROR_INTERNAL);
        EXPECT_EQ(message, "Operation not found: " + QndTest::Printed(static_cast<const void*>(missing)));
    }

    // b is still stored under its own name, so it is found and the refusal comes from the taken
    // key. Both keys must still lead to their old nodes afterwards.
    auto [status, message] = Thrown([&] { graph.RenameNode(b, "renamed"); });
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
    EXPECT_EQ(message.rfind("Operation is already in graph: renamed", 0), 0u) << message;
    EXPECT_EQ(graph.GetNode("renamed"), a);
    EXPECT_EQ(graph.GetNode("b"), b);
}

} // namespace
