// The graph and operation entries of the C interface: the order of their
// checks, out-parameters left alone on failure, and operations listed and
// read back as a host sees them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

namespace {

std::string EntryError()
{
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

class QndGraphEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qndSetLoggingEnabled(QND_FALSE);
        ASSERT_EQ(qndCreateGraph(&graph), QND_OK);
        ASSERT_NE(graph, nullptr);
    }
    void TearDown() override
    {
        qndReleaseGraph(graph);
        qndSetLoggingEnabled(QND_TRUE);
    }

    _qnd_op* Create(const _qnd_op_desc& desc)
    {
        _qnd_op* op = nullptr;
        EXPECT_EQ(qndCreateOperation(graph, &desc, &op), QND_OK) << desc.name << ": " << EntryError();
        return op;
    }

    _qnd_op* Placeholder(const char* name, _qnd_data_layout layout, std::vector<uint32_t> shape = {})
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_PLACEHOLDER;
        desc.name = name;
        desc.params.placeholder.tensor_info.dtype = QND_DTYPE_FLOAT32;
        desc.params.placeholder.tensor_info.layout = layout;
        std::copy(shape.begin(), shape.end(), desc.params.placeholder.tensor_info.shape);
        return Create(desc);
    }

    _qnd_op* Binary(_qnd_op_type type, const char* name, _qnd_op* a, _qnd_op* b)
    {
        _qnd_op_desc desc{};
        desc.op_type = type;
        desc.name = name;
        desc.params.binary = {a, b};
        return Create(desc);
    }

    _qnd_op* Constant(const char* name, _qnd_data_layout layout, std::vector<uint32_t> shape, const void* data)
    {
        _qnd_op_desc desc{};
        desc.op_type = QND_OP_CONST;
        desc.name = name;
        desc.params.constant.tensor_info.dtype = QND_DTYPE_FLOAT32;
        desc.params.constant.tensor_info.layout = layout;
        std::copy(shape.begin(), shape.end(), desc.params.constant.tensor_info.shape);
        desc.params.constant.data = data;
        return Create(desc);
    }

    _qnd_graph* graph = nullptr;
};

// Every entry's checks in order: each row fails at one check, the earlier
// ones passed; the sentinel out-parameters keep their values.
TEST_F(QndGraphEntries, ChecksComeInTheirOrderAndLeaveOutParametersAlone)
{
    _qnd_op* x = Placeholder("x", QND_LAYOUT_NCHW);
    Binary(QND_OP_ADD, "y", x, x);
    _qnd_op* const opSentinel = reinterpret_cast<_qnd_op*>(0x5a5a);
    size_t count = 77;
    _qnd_op* op = opSentinel;
    const char* names[3] = {nullptr, nullptr, nullptr};
    _qnd_op* ops[2] = {nullptr, nullptr};
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_RELU;
    desc.name = "r";
    desc.params.unary.input = x;
    _qnd_custom_op_type_spec spec{};
    _qnd_op_type code = static_cast<_qnd_op_type>(1);

    const struct
    {
        const char* entry;
        std::function<_qnd_status()> call;
        _qnd_status status;
        const char* message;
    } cases[] = {
        {"create graph", [&] { return qndCreateGraph(nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad graph parameter"},
        {"num inputs", [&] { return qndGetGraphNumInputs(nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_inputs parameter"},
        {"num inputs", [&] { return qndGetGraphNumInputs(nullptr, &count); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"num outputs", [&] { return qndGetGraphNumOutputs(nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_outputs parameter"},
        {"num outputs", [&] { return qndGetGraphNumOutputs(nullptr, &count); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"input names", [&] { return qndGetGraphInputNames(nullptr, 0, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"input names", [&] { return qndGetGraphInputNames(graph, 3, names); }, QND_ERROR_BAD_PARAMETER,
         "Invalid number of inputs: 3, inputs size: 1"},
        {"input names", [&] { return qndGetGraphInputNames(graph, 1, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Failed to set input names"},
        {"output names", [&] { return qndGetGraphOutputNames(nullptr, 0, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"output names", [&] { return qndGetGraphOutputNames(graph, 0, names); }, QND_ERROR_BAD_PARAMETER,
         "Invalid number of outputs: 0, outputs size: 1"},
        {"create op", [&] { return qndCreateOperation(nullptr, nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad op_desc parameter"},
        {"create op", [&] { return qndCreateOperation(nullptr, &desc, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad op parameter"},
        {"create op", [&] { return qndCreateOperation(nullptr, &desc, &op); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"create op", [&] { desc.name = "y"; return qndCreateOperation(graph, &desc, &op); }, QND_ERROR_INTERNAL,
         "Operation is already in graph: y:Relu, prev: y:Add"},
        {"num ops", [&] { return qndGetNumGraphOperations(nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_ops parameter"},
        {"num ops", [&] { return qndGetNumGraphOperations(nullptr, &count); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"ops", [&] { return qndGetGraphOperations(nullptr, 0, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad graph handle"},
        {"ops", [&] { return qndGetGraphOperations(graph, 0, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_ops parameter: 0, expected: 2"},
        {"ops", [&] { return qndGetGraphOperations(graph, 3, ops); }, QND_ERROR_BAD_PARAMETER,
         "Bad num_ops parameter: 3, expected: 2"},
        {"ops", [&] { return qndGetGraphOperations(graph, 2, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad ops parameter"},
        {"desc", [&] { return qndGetOperationDesc(nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad op parameter"},
        {"desc", [&] { return qndGetOperationDesc(x, nullptr); }, QND_ERROR_BAD_PARAMETER, "Bad op_desc parameter"},
        {"register", [&] { return qndRegisterGraphOpType(nullptr, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad spec parameter"},
        {"register", [&] { return qndRegisterGraphOpType(&spec, nullptr); }, QND_ERROR_BAD_PARAMETER,
         "Bad op_type parameter"},
        {"register", [&] { return qndRegisterGraphOpType(&spec, &code); }, QND_ERROR_BAD_PARAMETER,
         "Bad spec.callback parameter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.entry << ": " << c.message;
        EXPECT_EQ(EntryError(), c.message) << c.entry;
    }
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(op, opSentinel);
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(ops[0], nullptr);
    EXPECT_EQ(code, static_cast<_qnd_op_type>(1));
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(QndGraphEntries, EmptyGraphAndNullRelease)
{
    size_t count = 5;
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(qndGetGraphOperations(graph, 0, nullptr), QND_OK);
    ASSERT_EQ(qndGetGraphNumInputs(graph, &count), QND_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(qndGetGraphOutputNames(graph, 0, nullptr), QND_ERROR_BAD_PARAMETER);
    EXPECT_EQ(EntryError(), "Failed to set output names");

    qndReleaseGraph(nullptr);
    EXPECT_EQ(EntryError(), "Bad graph handle");
}

// A look-up in a fixed table that lacks the key reaches the host as an
// internal error with the look-up's own text; the graph is unchanged.
TEST_F(QndGraphEntries, FailedTableLookupIsAnInternalError)
{
    _qnd_op* odd = Placeholder("odd", static_cast<_qnd_data_layout>(999));
    ASSERT_NE(odd, nullptr);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_TRANSPOSE;
    desc.name = "t";
    desc.params.transpose = {odd, 2, {1, 0}};
    _qnd_op* op = nullptr;
    EXPECT_EQ(qndCreateOperation(graph, &desc, &op), QND_ERROR_INTERNAL);
    EXPECT_NE(EntryError(), "");
    EXPECT_EQ(op, nullptr);
    size_t count = 0;
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(QndGraphEntries, OperationsAreListedAndReadBackInOrder)
{
    const float weights[4] = {0.5f, -1.0f, 2.0f, 4.0f};
    std::vector<_qnd_op*> created;
    _qnd_op* image = Placeholder("image", QND_LAYOUT_NCHW, {1, 3, 0, 0, 9});
    _qnd_op* bias = Placeholder("bias", QND_LAYOUT_C, {3});
    _qnd_op* k = Constant("k", QND_LAYOUT_OIHW, {1, 1, 2, 2}, weights);
    _qnd_op* none = Constant("none", QND_LAYOUT_C, {4}, nullptr);
    _qnd_op* sum = Binary(QND_OP_ADD, "sum", image, bias);
    _qnd_op* ratio = Binary(QND_OP_DIV, "ratio", sum, image);
    _qnd_op_desc desc{};
    desc.op_type = QND_OP_VARIABLE;
    desc.name = "state";
    desc.params.variable.input = ratio;
    _qnd_op* state = Create(desc);
    desc = {};
    desc.op_type = QND_OP_ASSIGN;
    desc.name = "store";
    desc.params.assign = {state, sum};
    _qnd_op* store = Create(desc);
    desc = {};
    desc.op_type = QND_OP_CONV;
    desc.name = "conv1";
    desc.params.conv_2d = {image, k, QND_PADDING_VALID, {1, 1}, {1, 1}, {0, 0}, {0, 0}, 1};
    _qnd_op* conv = Create(desc);
    created = {image, bias, k, none, sum, ratio, state, store, conv};

    size_t count = 0;
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    ASSERT_EQ(count, created.size());
    std::vector<_qnd_op*> listed(count);
    ASSERT_EQ(qndGetGraphOperations(graph, count, listed.data()), QND_OK);
    EXPECT_EQ(listed, created);

    // Filled with garbage first: reading back clears the whole descriptor.
    auto readBack = [](_qnd_op* op, _qnd_op_desc& out) {
        std::memset(&out, 0xab, sizeof(out));
        return qndGetOperationDesc(op, &out);
    };
    _qnd_op_desc out;
    ASSERT_EQ(readBack(sum, out), QND_OK) << EntryError();
    EXPECT_EQ(out.op_type, QND_OP_ADD);
    EXPECT_STREQ(out.name, "sum");
    EXPECT_EQ(out.params.binary.input1, image);
    EXPECT_EQ(out.params.binary.input2, bias);
    ASSERT_EQ(readBack(ratio, out), QND_OK);
    EXPECT_EQ(out.params.binary.input1, sum);
    EXPECT_EQ(out.params.binary.input2, image);
    ASSERT_EQ(readBack(state, out), QND_OK);
    EXPECT_EQ(out.params.variable.input, ratio);
    ASSERT_EQ(readBack(store, out), QND_OK);
    EXPECT_EQ(out.params.assign.variable, state);
    EXPECT_EQ(out.params.assign.value, sum);

    ASSERT_EQ(readBack(image, out), QND_OK);
    EXPECT_EQ(out.params.placeholder.tensor_info.dtype, QND_DTYPE_FLOAT32);
    EXPECT_EQ(out.params.placeholder.tensor_info.layout, QND_LAYOUT_NCHW);
    const uint32_t nchw[5] = {1, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out.params.placeholder.tensor_info.shape, nchw, sizeof(nchw)), 0);
    ASSERT_EQ(readBack(bias, out), QND_OK);
    const uint32_t c[5] = {3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out.params.placeholder.tensor_info.shape, c, sizeof(c)), 0);

    // The constant's data is the graph's own copy, at one address.
    ASSERT_EQ(readBack(k, out), QND_OK);
    const void* data = out.params.constant.data;
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, static_cast<const void*>(weights));
    EXPECT_EQ(std::memcmp(data, weights, sizeof(weights)), 0);
    const uint32_t oihw[5] = {1, 1, 2, 2, 0};
    EXPECT_EQ(std::memcmp(out.params.constant.tensor_info.shape, oihw, sizeof(oihw)), 0);
    ASSERT_EQ(readBack(k, out), QND_OK);
    EXPECT_EQ(out.params.constant.data, data);
    ASSERT_EQ(readBack(none, out), QND_OK);
    EXPECT_EQ(out.params.constant.data, nullptr);

    // Refused with the type and name filled in and everything else cleared.
    EXPECT_EQ(readBack(conv, out), QND_ERROR_UNSUPPORTED);
    EXPECT_EQ(EntryError(), "Cannot get description for operation: conv1:Conv");
    EXPECT_EQ(out.op_type, QND_OP_CONV);
    EXPECT_STREQ(out.name, "conv1");
    const _qnd_op_desc cleared{};
    EXPECT_EQ(std::memcmp(&out.params, &cleared.params, sizeof(out.params)), 0);

    // The names belong to the graph and live as long as it does.
    const char* inputs[2] = {nullptr, nullptr};
    ASSERT_EQ(qndGetGraphInputNames(graph, 2, inputs), QND_OK);
    EXPECT_STREQ(inputs[0], "image");
    EXPECT_STREQ(inputs[1], "bias");
    ASSERT_EQ(readBack(image, out), QND_OK);
    EXPECT_EQ(out.name, inputs[0]);
}

} // namespace
