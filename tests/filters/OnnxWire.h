#pragma once

// A few ONNX model files written straight in the protobuf wire format, for
// tests that run a network through the inference library loaded at run
// time.
#include "ProtoWire.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace onnxwire {

using protowire::Message;

// A float32 value "name" of shape dims; a dimension of -1 is symbolic.
inline Message ValueInfo(const std::string& name, const std::vector<int64_t>& dims)
{
    Message shape;
    int symbol = 0;
    for (int64_t dim : dims) {
        Message dimension;
        if (dim < 0) {
            char symbolName[16];
            std::snprintf(symbolName, sizeof(symbolName), "d%d", symbol++);
            dimension.Bytes(2, symbolName);
        }
        else
            dimension.Varint(1, uint64_t(dim));
        shape.Sub(1, dimension);
    }
    Message tensor;
    tensor.Varint(1, 1).Sub(2, shape); // elem_type FLOAT
    Message type;
    type.Sub(1, tensor);
    Message info;
    info.Bytes(1, name).Sub(2, type);
    return info;
}

inline Message Initializer(const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& data)
{
    Message tensor;
    for (int64_t dim : dims)
        tensor.Varint(1, uint64_t(dim));
    tensor.Varint(2, 1).Floats(4, data).Bytes(8, name);
    return tensor;
}

// An attribute of 64-bit integers (type INTS), or one integer (type INT).
inline Message Ints(const std::string& name, const std::vector<int64_t>& values)
{
    Message attribute;
    attribute.Bytes(1, name).Varint(20, 7);
    for (int64_t value : values)
        attribute.Varint(8, uint64_t(value));
    return attribute;
}
inline Message Int(const std::string& name, int64_t value)
{
    Message attribute;
    attribute.Bytes(1, name).Varint(20, 2).Varint(3, uint64_t(value));
    return attribute;
}

// y = Conv(x, W, B) with a 1 x 1 kernel: out channel o is
// sum_i W[o * in + i] x_i + B[o]. inputDims gives x's shape (N, C, H, W).
inline std::string PointwiseConvModel(uint32_t inChannels, uint32_t outChannels, const std::vector<float>& weights,
                                      const std::vector<float>& bias, const std::vector<int64_t>& inputDims)
{
    Message node;
    node.Bytes(1, "x").Bytes(1, "W").Bytes(1, "B").Bytes(2, "y").Bytes(3, "conv").Bytes(4, "Conv");
    node.Sub(5, Ints("kernel_shape", {1, 1})).Sub(5, Ints("strides", {1, 1})).Sub(5, Ints("dilations", {1, 1}));
    node.Sub(5, Ints("pads", {0, 0, 0, 0})).Sub(5, Int("group", 1));
    Message graph;
    graph.Sub(1, node).Bytes(2, "pointwise");
    graph.Sub(5, Initializer("W", {outChannels, inChannels, 1, 1}, weights));
    graph.Sub(5, Initializer("B", {outChannels}, bias));
    graph.Sub(11, ValueInfo("x", inputDims));
    graph.Sub(12, ValueInfo("y", {1, outChannels, -1, -1}));
    Message opset;
    opset.Varint(2, 13);
    Message model;
    model.Varint(1, 7).Sub(8, opset).Sub(7, graph);
    return model.Data();
}
} // namespace onnxwire
