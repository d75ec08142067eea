// A host builds networks through the qnd* entries of the shared library
// alone: from several threads at once, each with its own graph, and one
// small network whose operations' names it reads back.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <Ondrel_Brannox.h>

namespace {

std::string HostError()
{
    // The text may be null, and a std::string must not be built from a null pointer.
    const char* text = qndGetLastError(nullptr);
    return text ? text : "(null)";
}

_qnd_status HostCustomCallback(const _qnd_custom_op_info*)
{
    // Registration asks for a callback; this one accepts whatever operation it is given.
    return QND_OK;
}

// Each thread builds a chain in a graph of its own and registers and uses a
// custom type; the first thread to build sets up the builder table. Run
// first in this program so that the table is made under contention.
_qnd_status BuildOwnChain(size_t length)
{
    _qnd_graph* graph = nullptr;
    _qnd_status status = qndCreateGraph(&graph);
    if (status != QND_OK)
        return status;
    _qnd_op_desc desc = {};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = "in";
    desc.params.placeholder.tensor_info = {QND_DTYPE_FLOAT16, QND_LAYOUT_NHWC, {1, 0, 0, 4, 0}};
    _qnd_op* last = nullptr;
    status = qndCreateOperation(graph, &desc, &last);
    std::vector<std::string> names;
    // The names are made in a pass of their own, so the vector no longer grows, and moves its
    // strings, once their c_str() pointers are in use.
    for (size_t i = 0; i < length && status == QND_OK; ++i)
        names.push_back("relu" + std::to_string(i));
    for (size_t i = 0; i < length && status == QND_OK; ++i) {
        // Cleared for each operation, so no parameter of the previous kind is left in the record.
        desc = {};
        desc.op_type = QND_OP_RELU;
        desc.name = names[i].c_str();
        // The handle of the previous operation is copied into the record before the call
        // overwrites last with the new one, which is what links the chain.
        desc.params.unary.input = last;
        status = qndCreateOperation(graph, &desc, &last);
    }
    _qnd_custom_op_type_spec spec = {};
    spec.callback = HostCustomCallback;
    _qnd_op_type custom = static_cast<_qnd_op_type>(0);
    if (status == QND_OK)
        status = qndRegisterGraphOpType(&spec, &custom);
    if (status == QND_OK) {
        desc = {};
        desc.op_type = custom;
        desc.name = "custom";
        // The address of last serves as the one-element input array and, in the next line, as the
        // place for the result. The call must read its inputs before it writes the new handle.
        desc.params.custom = {1, &last, 0, nullptr};
        status = qndCreateOperation(graph, &desc, &last);
    }
    size_t count = 0;
    if (status == QND_OK)
        status = qndGetNumGraphOperations(graph, &count);
    // The placeholder and the custom operation come on top of the chain: a length of 300 gives 302
    // operations.
    if (status == QND_OK && count != length + 2)
        status = QND_ERROR_INTERNAL;
    // Reached after a failed step too, because the steps above are skipped rather than left by a
    // return. The first failure stays in status.
    qndReleaseGraph(graph);
    return status;
}

TEST(QndHostGraph, ThreadsBuildTheirOwnGraphsAtOnce)
{
    // The vector has its full size before a thread starts, and each thread writes its own element,
    // so no lock is needed. The starting value is an error, so a result that was not written fails
    // the test.
    std::vector<_qnd_status> statuses(4, QND_ERROR_BAD_STATE);
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while the threads run.
    for (size_t t = 0; t < statuses.size(); ++t)
        threads.emplace_back([&statuses, t] { statuses[t] = BuildOwnChain(300); });
    for (std::thread& thread : threads)
        thread.join();
    for (_qnd_status status : statuses)
        EXPECT_EQ(status, QND_OK);
}

TEST(QndHostGraph, BuildsANetworkAndReadsTheNamesBack)
{
    qndSetLoggingEnabled(QND_FALSE);
    _qnd_graph* graph = nullptr;
    ASSERT_EQ(qndCreateGraph(&graph), QND_OK);
    // A failed creation is reported with the operation's name and the host's error text, and gives
    // a null handle; the test then goes on.
    auto add = [&](const _qnd_op_desc& desc) {
        _qnd_op* op = nullptr;
        EXPECT_EQ(qndCreateOperation(graph, &desc, &op), QND_OK) << desc.name << ": " << HostError();
        return op;
    };

    _qnd_op_desc desc = {};
    desc.op_type = QND_OP_PLACEHOLDER;
    desc.name = "image";
    desc.params.placeholder.tensor_info = {QND_DTYPE_FLOAT32, QND_LAYOUT_NCHW, {1, 3, 0, 0, 0}};
    _qnd_op* image = add(desc);

    // 8 output channels by 3 input channels with a 1 by 1 kernel make 24 values. The 3 matches the
    // channels of the image.
    const float weights[8 * 3] = {};
    desc = {};
    desc.op_type = QND_OP_CONST;
    desc.name = "weights";
    desc.params.constant = {{QND_DTYPE_FLOAT32, QND_LAYOUT_OIHW, {8, 3, 1, 1, 0}}, weights};
    _qnd_op* kernel = add(desc);

    desc = {};
    desc.op_type = QND_OP_CONV;
    desc.name = "conv";
    desc.params.conv_2d = {image, kernel, QND_PADDING_SAME_UPPER, {1, 1}, {1, 1}, {0, 0}, {0, 0}, 1};
    _qnd_op* conv = add(desc);

    // One bias value for each of the 8 output channels of the convolution.
    const float biasValues[8] = {};
    desc = {};
    desc.op_type = QND_OP_CONST;
    desc.name = "bias";
    desc.params.constant = {{QND_DTYPE_FLOAT32, QND_LAYOUT_C, {8, 0, 0, 0, 0}}, biasValues};
    _qnd_op* bias = add(desc);

    desc = {};
    desc.op_type = QND_OP_BIAS_ADD;
    desc.name = "biased";
    desc.params.bias_add = {conv, bias};
    _qnd_op* biased = add(desc);

    desc = {};
    desc.op_type = QND_OP_RELU;
    desc.name = "relu";
    desc.params.unary.input = biased;
    _qnd_op* relu = add(desc);

    // In NCHW axis 1 is the channel axis, so 8 channels and the image's 3 are joined into 11.
    const int axisValue = 1;
    desc = {};
    desc.op_type = QND_OP_CONST;
    desc.name = "axis";
    desc.params.constant = {{QND_DTYPE_INT32, QND_LAYOUT_SCALAR, {0, 0, 0, 0, 0}}, &axisValue};
    _qnd_op* axis = add(desc);

    _qnd_op* joined[] = {relu, image};
    desc = {};
    desc.op_type = QND_OP_CONCAT;
    desc.name = "concat";
    desc.params.concat = {2, joined, axis};
    _qnd_op* concat = add(desc);

    desc = {};
    desc.op_type = QND_OP_TRANSPOSE;
    desc.name = "to_nhwc";
    // Output axis i takes input axis perm[i]: N, C, H, W read in the order 0, 2, 3, 1 gives N, H,
    // W, C.
    desc.params.transpose = {concat, 4, {0, 2, 3, 1}};
    add(desc);

    size_t count = 0;
    ASSERT_EQ(qndGetNumGraphOperations(graph, &count), QND_OK);
    // The count comes first and sizes the array that the second call fills.
    std::vector<_qnd_op*> ops(count);
    ASSERT_EQ(qndGetGraphOperations(graph, count, ops.data()), QND_OK);
    std::vector<std::string> names;
    for (_qnd_op* op : ops) {
        // Only a few types read back whole; every one gives its name.
        _qnd_op_desc read;
        // The record is not initialised here, so the name read below must have been written by the
        // call even when it reports an unsupported type.
        const _qnd_status status = qndGetOperationDesc(op, &read);
        EXPECT_TRUE(status == QND_OK || status == QND_ERROR_UNSUPPORTED) << HostError();
        names.push_back(read.name);
    }
    EXPECT_EQ(names, std::vector<std::string>(
                         {"image", "weights", "conv", "bias", "biased", "relu", "axis", "concat", "to_nhwc"}));

    size_t numInputs = 0, numOutputs = 0;
    ASSERT_EQ(qndGetGraphNumInputs(graph, &numInputs), QND_OK);
    ASSERT_EQ(qndGetGraphNumOutputs(graph, &numOutputs), QND_OK);
    // The constants have no inputs either, but the image is the one placeholder.
    ASSERT_EQ(numInputs, 1u);
    ASSERT_EQ(numOutputs, 1u);
    const char* input = nullptr;
    const char* output = nullptr;
    ASSERT_EQ(qndGetGraphInputNames(graph, 1, &input), QND_OK);
    ASSERT_EQ(qndGetGraphOutputNames(graph, 1, &output), QND_OK);
    EXPECT_STREQ(input, "image");
    EXPECT_STREQ(output, "to_nhwc");

    // The names were compared before this point, while the graph that supplied them still existed.
    qndReleaseGraph(graph);
    qndSetLoggingEnabled(QND_TRUE);
}

} // namespace
