#pragma once

// The bases of the pooling, reduction and resize families.

#include <vector>

#include "graph/BasicParams.h"

namespace QND {

struct PoolParams : BasicParams
{
    const Tensor* input = nullptr;
    _qnd_padding_type padding_type = static_cast<_qnd_padding_type>(0);
    std::vector<uint32_t> pads_begin; // explicit padding only
    std::vector<uint32_t> pads_end;   // explicit padding only
    std::vector<uint32_t> kernel_size;
    std::vector<uint32_t> strides;
    std::vector<uint32_t> dilations;
    uint32_t ceil_mode = kUnsetUint;
    uint32_t count_include_pad = 0; // average pooling: pad cells count in the mean
};

struct ReduceOpParams : BasicParams
{
    const Tensor* input = nullptr;
    std::vector<uint32_t> axes; // non-negative positions in input_layout
    _qnd_data_layout input_layout = QND_LAYOUT_UNDEFINED;
    bool keep_dims = false;
};

struct ResizeParams : BasicParams
{
    const Tensor* input = nullptr;
    const Tensor* size = nullptr; // gives the output size
    _qnd_resize_coordinates coordinates = QND_RESIZE_COORDINATES_DEFAULT;
    _qnd_resize_rounding rounding = QND_RESIZE_ROUNDING_DEFAULT;
    float cubic_coeff_a = -0.75f;
};

} // namespace QND
