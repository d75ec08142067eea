#pragma once

// One-input records with attributes of their own.

#include "graph/BasicParams.h"

namespace QND {

struct SeluParams : UnaryOpParams
{
    static constexpr const char* kType = OpTypeNames::SELU;

    float alpha = kUnsetFloat;
    float gamma = kUnsetFloat;
};

struct LRNParams : UnaryOpParams
{
    static constexpr const char* kType = OpTypeNames::LRN;

    uint32_t size = 0;
    float alpha = kUnsetFloat;
    float beta = kUnsetFloat;
    float bias = kUnsetFloat;
    bool flag = true;
};

// Outputs the dimensions of its input: int32 in layout C.
struct ShapeParams : UnaryOpParams
{
    static constexpr const char* kType = OpTypeNames::SHAPE;

    _qnd_data_layout input_layout = QND_LAYOUT_UNDEFINED;
};

// The flatten's input is its own `input`; the inherited one stays null.
struct FlattenParams : UnaryOpParams
{
    static constexpr const char* kType = OpTypeNames::FLATTEN;

    const Tensor* input = nullptr;
    // The first axis of the second dimension, counted in the input's own
    // axes (negative from the end).
    int32_t axis = 1;
};

} // namespace QND
