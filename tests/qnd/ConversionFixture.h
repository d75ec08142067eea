/*
 * Builds an abstract graph in the shared graph member and converts it with whatever factory the
 * test passes in. Record makes a parameter record, the helpers point its tensor fields at outputs
 * of earlier nodes through Out, and Add appends it as a node. An edge is thus stated twice, in the
 * record's field and in the node's input list, and the helpers fill both in the same order. Nodes
 * must be added before their readers for a conversion to succeed. The static queries then look up
 * compute nodes by operation name.
 */
#pragma once

// An abstract graph built record by record, converted with a stand-in
// factory whose operations keep their records, and the questions the tests
// ask of the resulting compute graph.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/utils/TensorBytes.h"
#include "engine/ConvertGraph.h"
#include "graph/GraphUtils.h"
#include "graph/Params.h"
#include "BackEndFactory.h"
#include "Thrown.h"

namespace QndTest {

// The helpers are public so that tables of cases can build through them.
class ConversionTest : public ::testing::Test
{
public:
    using Node = const QND::AbstractNode*;

    // Logging is off for the length of each test and is switched on afterwards, whatever it was
    // before.
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }

    static const QND::Tensor* Out(Node node) { return node->GetOutput(); }

    // A record of the name, data type and layout; the rest as constructed.
    template <class X>
    static X Record(const std::string& name, _qnd_dtype dtype = QND_DTYPE_FLOAT32,
                    _qnd_data_layout layout = QND_LAYOUT_NCHW)
    {
        X params;
        params.name = name;
        params.dtype = dtype;
        params.layout = layout;
        return params;
    }

    // The caller keeps inputs in step with the record's tensor fields; nothing here compares them.
    // Leaving inputs out gives a node without edges, even if the record names a tensor.
    template <class X>
    Node Add(X params, std::vector<Node> inputs = {})
    {
        return graph.AddNode(std::move(inputs), QND::MakeAbstractOp(std::move(params)));
    }

    Node Input(const std::string& name, _qnd_dtype dtype = QND_DTYPE_FLOAT32,
               _qnd_data_layout layout = QND_LAYOUT_NCHW)
    {
        return Add(Record<QND::PlaceholderParams>(name, dtype, layout));
    }

    // A constant holding the values encoded in the data type.
    Node Constant(const std::string& name, const std::vector<float>& values, _qnd_dtype dtype = QND_DTYPE_FLOAT32,
                  std::vector<uint32_t> dims = {}, _qnd_data_layout layout = QND_LAYOUT_SCALAR)
    {
        // Values are written as floats for any data type: {1.0f} with QND_DTYPE_INT32 stores the
        // bytes of the integer 1. The dims are not checked here against the number of values.
        auto params = Record<QND::ConstParams>(name, dtype, layout);
        params.dims = std::move(dims);
        params.data = QND::GetBytes<float>(values, dtype);
        return Add(std::move(params));
    }

    template <class X = QND::ReluParams>
    Node Unary(const std::string& name, Node input, _qnd_dtype dtype = QND_DTYPE_FLOAT32)
    {
        auto params = Record<X>(name, dtype);
        params.input = Out(input);
        return Add(std::move(params), {input});
    }

    // The same node may be passed twice; it is then listed twice among the inputs.
    template <class X>
    Node Binary(const std::string& name, Node first, Node second, _qnd_dtype dtype = QND_DTYPE_FLOAT32)
    {
        auto params = Record<X>(name, dtype);
        params.input1 = Out(first);
        params.input2 = Out(second);
        return Add(std::move(params), {first, second});
    }

    template <class X = QND::ConvParams>
    Node Conv(const std::string& name, Node input, Node filter)
    {
        // Sets padding, strides, dilations and groups, so that a test has only the two nodes to
        // supply.
        auto params = Record<X>(name);
        params.input = Out(input);
        params.weights = Out(filter);
        params.padding_type = QND_PADDING_VALID;
        params.strides = {1, 1};
        params.dilations = {1, 1};
        params.num_groups = 1;
        return Add(std::move(params), {input, filter});
    }

    Node BiasAdd(const std::string& name, Node input, Node bias, _qnd_data_layout layout = QND_LAYOUT_NCHW)
    {
        auto params = Record<QND::BiasAddParams>(name, QND_DTYPE_FLOAT32, layout);
        params.input = Out(input);
        params.bias = Out(bias);
        return Add(std::move(params), {input, bias});
    }

    // Const, so a test can convert the same graph again or inspect it after a failure.
    QND::ComputeGraph Convert(const QND::OpFactory& factory) const { return QND::ConvertGraph(graph, factory); }

    // The status and text of a conversion that must fail.
    std::pair<_qnd_status, std::string> Failure(const QND::OpFactory& factory) const
    {
        return Thrown([&] { QND::ConvertGraph(graph, factory); });
    }

    static std::vector<std::string> Names(const QND::ComputeGraph& compute)
    {
        std::vector<std::string> names;
        for (const QND::ComputeNode* node : compute.GetNodes())
            names.push_back(node->op->Name());
        return names;
    }

    // The name must exist, since the lookup result is dereferenced at once. An operation not made
    // by a recording creator throws std::bad_cast. The reference points into the compute graph, so
    // keep that graph in a variable.
    static const RecordedOperation& Op(const QND::ComputeGraph& compute, const std::string& name)
    {
        return dynamic_cast<const RecordedOperation&>(*compute.GetNode(name)->op);
    }

    template <class X>
    static const X& Params(const QND::ComputeGraph& compute, const std::string& name)
    {
        return Op(compute, name).Params<X>();
    }

    // Keeps order and repeats: a node reading x twice gives {"x", "x"}.
    static std::vector<std::string> InputNames(const QND::ComputeGraph& compute, const std::string& name)
    {
        std::vector<std::string> names;
        for (const QND::ComputeNode* input : compute.GetNode(name)->inputs)
            names.push_back(input->op->Name());
        return names;
    }

    // The compute output of the named node: what rewired fields point at.
    static const QND::Tensor* Output(const QND::ComputeGraph& compute, const std::string& name)
    {
        return compute.GetNode(name)->GetOutput();
    }

    QND::AbstractGraph graph;
};

} // namespace QndTest
