#pragma once

// Records that only graph conversion makes: a convolution or a matrix
// multiply with the operations folded into it, and the ReLU clamped at 6,
// which the factory knows by name although no descriptor builds it.

#include "graph/Params.h"

namespace QND {

// The activation folded into a fused operation; held by value.
struct ActivationParams
{
    _qnd_op_type type = static_cast<_qnd_op_type>(0); // 0: none folded in
    float alpha = kUnsetFloat;
    float gamma = kUnsetFloat; // Selu only
};

// Conversion default-constructs it and assigns the unfused convolution to
// its ConvParams part, which leaves `bias` and `activation` as they are.
struct FusedConvParams : ConvParams
{
    static constexpr const char* kType = "FusedConv";

    const Tensor* bias = nullptr; // null: no bias addition folded in
    ActivationParams activation;
};

struct FusedGemmParams : GemmParams
{
    static constexpr const char* kType = "FusedGemm";

    ActivationParams activation;
};

struct Relu6Params : UnaryOpParams
{
    static constexpr const char* kType = OpTypeNames::RELU6;
};

} // namespace QND
