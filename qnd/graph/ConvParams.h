#pragma once

// Convolution and matrix-multiply records: concrete records that are bases
// of other records at once.

#include <vector>

#include "graph/BasicParams.h"

namespace QND {

struct ConvParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::CONV;

    // input, weights
    TensorRefs GetInputs();

    const Tensor* input = nullptr;
    const Tensor* weights = nullptr;
    _qnd_padding_type padding_type = static_cast<_qnd_padding_type>(0);
    std::vector<uint32_t> pads_begin; // explicit padding only
    std::vector<uint32_t> pads_end;   // explicit padding only
    std::vector<uint32_t> strides;
    std::vector<uint32_t> dilations;
    uint32_t num_groups = kUnsetUint;
};

struct Conv2DDepthwiseParams : ConvParams
{
    static constexpr const char* kType = OpTypeNames::CONV_2D_DEPTHWISE;
};

struct Conv2DTransposeParams : ConvParams
{
    static constexpr const char* kType = OpTypeNames::CONV_2D_TRANSPOSE;

    std::vector<uint32_t> output_shape;
    std::vector<uint32_t> output_padding;
};

struct GemmParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::GEMM;

    // input_a, input_b, input_c: always three, input_c also when null.
    TensorRefs GetInputs();

    const Tensor* input_a = nullptr;
    const Tensor* input_b = nullptr;
    const Tensor* input_c = nullptr; // may stay null
    float alpha = kUnsetFloat;
    float beta = kUnsetFloat;
    bool transpose_a = false;
    bool transpose_b = false;
};

} // namespace QND
