#pragma once

// Records derived directly from BasicParams, each with fields of its own.

#include <vector>

#include "graph/BasicParams.h"

namespace QND {

struct AssignParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::ASSIGN;

    const Tensor* variable = nullptr;
    const Tensor* value = nullptr;
};

struct BatchNormParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::BATCH_NORM;

    const Tensor* input = nullptr;
    const Tensor* mean = nullptr;
    const Tensor* variance = nullptr;
    const Tensor* scale = nullptr;
    const Tensor* offset = nullptr;
    float epsilon = kUnsetFloat;
};

struct BiasAddParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::BIAS_ADD;

    const Tensor* input = nullptr;
    const Tensor* bias = nullptr;
};

struct ClipParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::CLIP;

    const Tensor* input = nullptr;
    float min = kUnsetFloat;
    float max = kUnsetFloat;
};

struct ConcatParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::CONCAT;

    // Each of inputs, then axis.
    TensorRefs GetInputs();

    std::vector<const Tensor*> inputs;
    const Tensor* axis = nullptr; // gives the axis
    int32_t reserved = 0;
};

struct ConstParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::CONST;

    std::vector<uint32_t> dims;
    std::vector<uint8_t> data; // the record's own copy; empty when not given
};

// The record of a registered custom type; its code is held by its operation.
struct CustomParams : BasicParams
{
    static constexpr const char* kType = "Custom";

    TensorRefs GetInputs();

    std::vector<const Tensor*> inputs;
    std::vector<uint8_t> attributes; // the record's own copy
};

struct FillParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::FILL;

    const Tensor* shape = nullptr; // int32, layout C
    const Tensor* value = nullptr; // scalar fill value
};

struct PadParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::PAD;

    // input
    TensorRefs GetInputs();

    const Tensor* input = nullptr;
    uint32_t mode = 0; // _qnd_pad_mode
    float value = 0.0f;
    std::vector<uint32_t> pads_begin;
    std::vector<uint32_t> pads_end;
    int32_t reserved = 0;
};

struct PlaceholderParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::PLACEHOLDER;

    std::vector<uint32_t> dims; // 0: not specified
};

struct ReshapeParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::RESHAPE;

    const Tensor* input = nullptr;
    const Tensor* shape = nullptr; // int32 dimensions
    int32_t reserved = 0;
    _qnd_data_layout shape_layout = QND_LAYOUT_UNDEFINED;
};

struct SliceParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::SLICE;

    // input, axes (only when given), begin, end, strides.
    TensorRefs GetInputs();

    const Tensor* input = nullptr;
    const Tensor* axes = nullptr; // may stay null
    const Tensor* begin = nullptr;
    const Tensor* end = nullptr;
    const Tensor* strides = nullptr;
};

struct SqueezeParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::SQUEEZE;

    const Tensor* input = nullptr;
    _qnd_data_layout input_layout = QND_LAYOUT_UNDEFINED;
    std::vector<uint32_t> axes; // ascending positions in input_layout
};

struct StackParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::STACK;

    std::vector<const Tensor*> inputs;
    int32_t axis = kUnsetAxis;
};

struct UnsqueezeParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::UNSQUEEZE;

    const Tensor* input = nullptr;
    std::vector<uint32_t> axes; // ascending positions in the output
};

struct VariableParams : BasicParams
{
    static constexpr const char* kType = OpTypeNames::VARIABLE;

    std::vector<uint32_t> dims;
    const Tensor* initial_value = nullptr;
};

} // namespace QND
