#pragma once

// A small convolutional network as an ONNX model, shared by the tests and
// the benchmark that compare it with an independent runtime. Two branches
// over the input meet in an Add and a Concat:
//
//   x [1, 3, S, S]
//   c1 = Conv 3x3 pad 1 (w1 [8, 3, 3, 3], b1 [8]),  r1 = Relu(c1)
//   c2 = Conv 1x1       (w2 [8, 3, 1, 1], b2 [8])
//   sum = r1 + c2
//   cat = Concat(r1, sum) on the channels           [1, 16, S, S]
//   pool = MaxPool 2x2 stride 2                     [1, 16, S/2, S/2]
//   y = GlobalAveragePool(pool)                     [1, 16, 1, 1]

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OnnxModels.h"

namespace QndTest {

struct SmallCnn
{
    static constexpr int kInChannels = 3;
    static constexpr int kMidChannels = 8;
    static constexpr int kOutChannels = 2 * kMidChannels;

    // Deterministic values in [-scale, scale], different for every seed.
    static std::vector<float> Values(size_t count, int seed, float scale)
    {
        std::vector<float> values(count);
        uint32_t state = 2463534242u + uint32_t(seed) * 7919u;
        for (size_t i = 0; i < count; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            values[i] = scale * (float(state % 2001u) / 1000.0f - 1.0f);
        }
        return values;
    }

    static std::vector<float> Input(int side)
    {
        return Values(size_t(kInChannels) * size_t(side) * size_t(side), 1, 1.0f);
    }

    static OnnxModel Model(int side)
    {
        OnnxModel model;
        model.Input("x", {1, kInChannels, side, side});
        model.FloatInitializer("w1", {kMidChannels, kInChannels, 3, 3},
                               Values(size_t(kMidChannels) * kInChannels * 9, 2, 0.3f));
        model.FloatInitializer("b1", {kMidChannels}, Values(kMidChannels, 3, 0.2f));
        model.FloatInitializer("w2", {kMidChannels, kInChannels, 1, 1},
                               Values(size_t(kMidChannels) * kInChannels, 4, 0.5f));
        model.FloatInitializer("b2", {kMidChannels}, Values(kMidChannels, 5, 0.2f));

        onnx::NodeProto& c1 = model.Node("Conv", {"x", "w1", "b1"}, {"c1"}, "c1");
        Ints(c1, "kernel_shape", {3, 3});
        Ints(c1, "strides", {1, 1});
        Ints(c1, "pads", {1, 1, 1, 1});
        model.Node("Relu", {"c1"}, {"r1"}, "r1");
        onnx::NodeProto& c2 = model.Node("Conv", {"x", "w2", "b2"}, {"c2"}, "c2");
        Ints(c2, "kernel_shape", {1, 1});
        Ints(c2, "strides", {1, 1});
        model.Node("Add", {"r1", "c2"}, {"sum"}, "sum");
        Int(model.Node("Concat", {"r1", "sum"}, {"cat"}, "cat"), "axis", 1);
        onnx::NodeProto& pool = model.Node("MaxPool", {"cat"}, {"pool"}, "pool");
        Ints(pool, "kernel_shape", {2, 2});
        Ints(pool, "strides", {2, 2});
        model.Node("GlobalAveragePool", {"pool"}, {"y"}, "y");

        onnx::ValueInfoProto& output = *model.Graph().add_output();
        output.set_name("y");
        auto& tensor = *output.mutable_type()->mutable_tensor_type();
        tensor.set_elem_type(onnx::TensorProto_DataType_FLOAT);
        for (int64_t dim : {1, kOutChannels, 1, 1})
            tensor.mutable_shape()->add_dim()->set_dim_value(dim);
        return model;
    }
};

} // namespace QndTest
