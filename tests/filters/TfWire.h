#pragma once

// TensorFlow graph files (serialized GraphDef) written straight in the
// protobuf wire format, for tests that run a network through the inference
// library loaded at run time. Only the fields its importer reads are
// written: nodes with their name, operation, inputs and attributes.
#include "ProtoWire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tfwire {

using protowire::Message;

constexpr uint64_t DT_FLOAT = 1;
constexpr uint64_t DT_INT32 = 3;

// TensorShapeProto: one dim (size) per entry, -1 for a size left open.
inline Message Shape(const std::vector<int64_t>& dims)
{
    Message shape;
    for (int64_t dim : dims) {
        Message dimension;
        dimension.Varint(1, uint64_t(dim));
        shape.Sub(2, dimension);
    }
    return shape;
}

// AttrValue of each kind the importer reads.
inline Message TypeValue(uint64_t type)
{
    Message value;
    value.Varint(6, type);
    return value;
}
inline Message TextValue(const std::string& text)
{
    Message value;
    value.Bytes(2, text);
    return value;
}
inline Message ShapeValue(const std::vector<int64_t>& dims)
{
    Message value;
    value.Sub(7, Shape(dims));
    return value;
}
inline Message IntsValue(const std::vector<int64_t>& values)
{
    Message list;
    list.PackedVarints(3, values);
    Message value;
    value.Sub(1, list);
    return value;
}
inline Message BoolValue(bool flag)
{
    Message value;
    value.Varint(5, flag ? 1 : 0);
    return value;
}
// An int32 TensorProto with its values as raw little-endian contents.
inline Message Int32TensorValue(const std::vector<int64_t>& dims, const std::vector<int32_t>& data)
{
    std::string content;
    for (int32_t item : data)
        for (int i = 0; i < 4; ++i)
            content.push_back(char(uint32_t(item) >> (8 * i) & 0xFF));
    Message tensor;
    tensor.Varint(1, DT_INT32).Sub(2, Shape(dims)).Bytes(4, content);
    Message value;
    value.Sub(8, tensor);
    return value;
}
// A float32 TensorProto with its values as raw contents.
inline Message FloatTensorValue(const std::vector<int64_t>& dims, const std::vector<float>& data)
{
    Message tensor;
    tensor.Varint(1, DT_FLOAT).Sub(2, Shape(dims)).Floats(4, data);
    Message value;
    value.Sub(8, tensor);
    return value;
}

class Node
{
public:
    Node(const std::string& name, const std::string& op, const std::vector<std::string>& inputs = {})
    {
        m_node.Bytes(1, name).Bytes(2, op);
        for (const std::string& input : inputs)
            m_node.Bytes(3, input);
    }
    // One entry of the attribute map.
    Node& Attr(const std::string& key, const Message& value)
    {
        Message entry;
        entry.Bytes(1, key).Sub(2, value);
        m_node.Sub(5, entry);
        return *this;
    }
    const Message& Data() const { return m_node; }

private:
    Message m_node;
};

inline std::string Graph(const std::vector<Node>& nodes)
{
    Message graph;
    for (const Node& node : nodes)
        graph.Sub(1, node.Data());
    return graph.Data();
}

// The nodes of y = BiasAdd(Conv2D(x, W), B) with a 1 x 1 kernel over an
// NHWC input of any size: out channel o is sum_i weights[o * in + i] x_i +
// bias[o] (the weights given in the order of the ONNX model, stored HWIO).
inline std::vector<Node> PointwiseConvNodes(uint32_t inChannels, uint32_t outChannels,
                                            const std::vector<float>& weights, const std::vector<float>& bias)
{
    std::vector<float> hwio(size_t(inChannels) * outChannels);
    for (uint32_t o = 0; o < outChannels; ++o)
        for (uint32_t i = 0; i < inChannels; ++i)
            hwio[size_t(i) * outChannels + o] = weights.at(size_t(o) * inChannels + i);
    return {
        Node("x", "Placeholder")
            .Attr("dtype", TypeValue(DT_FLOAT))
            .Attr("shape", ShapeValue({-1, -1, -1, int64_t(inChannels)})),
        Node("w", "Const")
            .Attr("dtype", TypeValue(DT_FLOAT))
            .Attr("value", FloatTensorValue({1, 1, int64_t(inChannels), int64_t(outChannels)}, hwio)),
        Node("conv", "Conv2D", {"x", "w"})
            .Attr("T", TypeValue(DT_FLOAT))
            .Attr("padding", TextValue("VALID"))
            .Attr("strides", IntsValue({1, 1, 1, 1}))
            .Attr("data_format", TextValue("NHWC")),
        Node("b", "Const")
            .Attr("dtype", TypeValue(DT_FLOAT))
            .Attr("value", FloatTensorValue({int64_t(outChannels)}, bias)),
        Node("y", "BiasAdd", {"conv", "b"}),
    };
}

inline std::string PointwiseConvGraph(uint32_t inChannels, uint32_t outChannels, const std::vector<float>& weights,
                                      const std::vector<float>& bias)
{
    return Graph(PointwiseConvNodes(inChannels, outChannels, weights, bias));
}

// The pointwise network followed by a nearest-neighbour resize of y to
// height x width ("up").
inline std::string PointwiseConvResizeGraph(uint32_t inChannels, uint32_t outChannels,
                                            const std::vector<float>& weights, const std::vector<float>& bias,
                                            int32_t height, int32_t width)
{
    std::vector<Node> nodes = PointwiseConvNodes(inChannels, outChannels, weights, bias);
    nodes.push_back(Node("size", "Const")
                        .Attr("dtype", TypeValue(DT_INT32))
                        .Attr("value", Int32TensorValue({2}, {height, width})));
    nodes.push_back(Node("up", "ResizeNearestNeighbor", {"y", "size"})
                        .Attr("T", TypeValue(DT_FLOAT))
                        .Attr("align_corners", BoolValue(false)));
    return Graph(nodes);
}
} // namespace tfwire
