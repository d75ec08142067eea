// Graph and operation handles, and the inputs, outputs, name and last node
// of a graph of abstract operations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ErrorCache.h"
#include "common/RunSafe.h"
#include "graph/GraphUtils.h"

namespace {

using QND::AbstractGraph;
using QND::AbstractNode;

// Sets just the name, the data type and the layout, which are enough for AddNode. The links
// between nodes come from the inputs argument alone; the record's own input fields are left as
// they are.
template <class X>
const AbstractNode* AddOp(AbstractGraph& graph, const std::string& name, std::vector<const AbstractNode*> inputs = {})
{
    X params;
    params.name = name;
    params.dtype = QND_DTYPE_FLOAT32;
    params.layout = QND_LAYOUT_NHWC;
    return graph.AddNode(std::move(inputs), QND::MakeAbstractOp(std::move(params)));
}

class QndGraphUtils : public ::testing::Test
{
protected:
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }

    AbstractGraph graph;
};

TEST_F(QndGraphUtils, HandlesRoundTrip)
{
    const AbstractNode* node = AddOp<QND::PlaceholderParams>(graph, "in");
    // Converting to a handle and back gives the same address, for a graph here and for an
    // operation below.
    EXPECT_EQ(QND::FromHandle(QND::MakeHandle(&graph)), &graph);
    _qnd_op* op = QND::MakeHandle(node->op.get());
    EXPECT_EQ(QND::FromHandle(op), node->op.get());
    EXPECT_EQ(QND::GetAbstractNode(graph, op), node);
    EXPECT_EQ(QND::GetLastNode(graph), node);

    // Both calls run while the array is being filled, before the loop starts. The message column
    // therefore just labels a failed check, and is not compared with the stored error text.
    const struct
    {
        _qnd_status status;
        const char* message;
    } cases[] = {
        {QND::RunSafe([] { QND::FromHandle(static_cast<_qnd_graph*>(nullptr)); }), "Bad graph handle"},
        {QND::RunSafe([] { QND::FromHandle(static_cast<_qnd_op*>(nullptr)); }), "Bad abstract operation handle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, QND_ERROR_BAD_PARAMETER) << c.message;
    // The look-up of a node refuses a null handle in the same way as FromHandle does, and here the
    // text is compared right after the call.
    EXPECT_EQ(QND::RunSafe([&] { QND::GetAbstractNode(graph, nullptr); }), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Bad abstract operation handle");
}

TEST_F(QndGraphUtils, OperationsOfAnotherGraph)
{
    AbstractGraph other;
    // Both graphs have an operation named x, while y exists in the other graph alone.
    const AbstractNode* mine = AddOp<QND::PlaceholderParams>(graph, "x");
    const AbstractNode* theirs = AddOp<QND::PlaceholderParams>(other, "x");
    const AbstractNode* unknown = AddOp<QND::PlaceholderParams>(other, "y");
    _qnd_op* theirsHandle = QND::MakeHandle(theirs->op.get());
    // The comparison inside the lambda is reached only if the look-up returns. With NDEBUG
    // defined, the foreign handle resolves to this graph's own x; without it, the look-up throws
    // first.
    const _qnd_status status = QND::RunSafe([&] { EXPECT_EQ(QND::GetAbstractNode(graph, theirsHandle), mine); });
#ifdef NDEBUG
    // Matched by name alone.
    EXPECT_EQ(status, QND_OK);
#else
    EXPECT_EQ(status, QND_ERROR_INTERNAL);
#endif
    // No node of this graph is named y, so the handle is refused whether or not NDEBUG is defined.
    EXPECT_EQ(QND::RunSafe([&] { QND::GetAbstractNode(graph, QND::MakeHandle(unknown->op.get())); }),
              QND_ERROR_INTERNAL);
    EXPECT_EQ(QND::GetErrorMessage(), "Operation not found: y. Ensure the graph is valid and topologically sorted");
}

TEST_F(QndGraphUtils, InputsArePlaceholdersAndOutputsAreUnconsumed)
{
    // Counting an empty graph is no error and gives 0, while asking for its last node is refused.
    EXPECT_EQ(QND::GetGraphNumInputs(graph), 0u);
    EXPECT_EQ(QND::GetGraphNumOutputs(graph), 0u);
    EXPECT_EQ(QND::RunSafe([&] { QND::GetLastNode(graph); }), QND_ERROR_INTERNAL);
    EXPECT_EQ(QND::GetErrorMessage(), "Graph is empty");

    const AbstractNode* first = AddOp<QND::PlaceholderParams>(graph, "first");
    const AbstractNode* constant = AddOp<QND::ConstParams>(graph, "const");
    const AbstractNode* variable = AddOp<QND::VariableParams>(graph, "var", {constant});
    const AbstractNode* second = AddOp<QND::PlaceholderParams>(graph, "second");
    // The Add reads first and const, the Assign reads var and second, and var reads const. That
    // leaves sum and assign without a consumer, so they are the two outputs.
    AddOp<QND::AddParams>(graph, "sum", {first, constant});
    AddOp<QND::AssignParams>(graph, "assign", {variable, second});

    // const has no inputs and var is a variable, yet neither counts: the two placeholders are the
    // inputs, in the order of addition.
    EXPECT_EQ(QND::GetGraphNumInputs(graph), 2u);
    EXPECT_EQ(QND::GetGraphNumOutputs(graph), 2u);
    const char* inputs[2] = {};
    QND::GetGraphInputNames(graph, 2, inputs);
    EXPECT_STREQ(inputs[0], "first");
    EXPECT_STREQ(inputs[1], "second");
    // The pointer is that of the operation's own name, not of a copy, so it can be used only as
    // long as that string lives.
    EXPECT_EQ(inputs[0], first->op->Name().c_str());
    const char* outputs[2] = {};
    QND::GetGraphOutputNames(graph, 2, outputs);
    EXPECT_STREQ(outputs[0], "sum");
    EXPECT_STREQ(outputs[1], "assign");
}

TEST_F(QndGraphUtils, NameArraysNeedTheExactCountAndAnArray)
{
    // Two placeholders that nothing reads are both inputs and outputs, which is why the size in
    // both kinds of message is 2.
    AddOp<QND::PlaceholderParams>(graph, "a");
    AddOp<QND::PlaceholderParams>(graph, "b");
    const char* untouched[3] = {"x", "x", "x"};
    // The count is checked before the array: 0 names with a null array is reported as a wrong
    // number. The case with count 5 passes an array of three, which works because the refusal
    // comes before anything is written.
    const struct
    {
        uint64_t count;
        const char** names;
        bool outputs;
        const char* message;
    } cases[] = {
        {3, untouched, false, "Invalid number of inputs: 3, inputs size: 2"},
        {1, untouched, false, "Invalid number of inputs: 1, inputs size: 2"},
        {2, nullptr, false, "Failed to set input names"},
        {0, nullptr, false, "Invalid number of inputs: 0, inputs size: 2"},
        {5, untouched, true, "Invalid number of outputs: 5, outputs size: 2"},
        {2, nullptr, true, "Failed to set output names"},
    };
    for (const auto& c : cases) {
        const _qnd_status status = QND::RunSafe([&] {
            if (c.outputs)
                QND::GetGraphOutputNames(graph, c.count, c.names);
            else
                QND::GetGraphInputNames(graph, c.count, c.names);
        });
        EXPECT_EQ(status, QND_ERROR_BAD_PARAMETER) << c.message;
        EXPECT_EQ(QND::GetErrorMessage(), c.message);
        EXPECT_STREQ(untouched[0], "x");
    }

    // With no inputs, 0 is the right count, so the null array becomes the error. A real array with
    // count 0 succeeds and is left as it was.
    AbstractGraph empty;
    EXPECT_EQ(QND::RunSafe([&] { QND::GetGraphInputNames(empty, 0, nullptr); }), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(QND::GetErrorMessage(), "Failed to set input names");
    EXPECT_EQ(QND::RunSafe([&] { QND::GetGraphInputNames(empty, 0, untouched); }), QND_OK);
    EXPECT_STREQ(untouched[0], "x");
}

TEST_F(QndGraphUtils, LonePlaceholderIsInputAndOutput)
{
    AddOp<QND::PlaceholderParams>(graph, "alone");
    const char* input = nullptr;
    const char* output = nullptr;
    QND::GetGraphInputNames(graph, 1, &input);
    QND::GetGraphOutputNames(graph, 1, &output);
    EXPECT_STREQ(input, "alone");
    // Compares pointers, not text: both lists hand out the same stored name.
    EXPECT_EQ(input, output);
}

TEST_F(QndGraphUtils, GraphNamesComeFromAddresses)
{
    AbstractGraph other;
    const std::string name = QND::GetGraphName(graph);
    const std::string prefix = "QNDGraph_0x";
    // Makes sure that at least one digit follows the prefix, since the checks below read the
    // character there.
    ASSERT_GT(name.size(), prefix.size());
    EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    // The rest must be lower-case hexadecimal, and the next check rules out padding with leading
    // zeros.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << name;
    EXPECT_NE(name[prefix.size()], '0') << name;
    // Both graphs are alive here, so their addresses must differ. The name tells apart graphs that
    // exist at the same time.
    EXPECT_NE(name, QND::GetGraphName(other));
    EXPECT_EQ(name, QND::GetGraphName(graph));
}

} // namespace
