#pragma once

// The root of every operation parameter record and the bases of the record
// families. A record names its operation, gives its output's data type and
// layout, refers to the tensors it reads (never owning them) and holds its
// attributes.
//
// Copy and move: a copy owns its own name, lists and byte buffers and shares
// the referenced tensors. BasicParams has no move constructor, so moving a
// record copies its common part (name, data type, layout) and moves the
// lists and buffers of the derived parts. Records declare no destructor of
// their own: the implicit ones are virtual through BasicParams and keep the
// implicit moves.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/OpTypes.h"

namespace QND {

// The common root of the graph-side and the engine tensors; records only
// store pointers to it.
class Tensor;

// References to a record's own tensor fields, through which graph
// conversion re-points them.
using TensorRefs = std::vector<std::reference_wrapper<const Tensor*>>;

// Markers of attributes that a builder must set.
inline constexpr float kUnsetFloat = std::numeric_limits<float>::max();
inline constexpr uint32_t kUnsetUint = std::numeric_limits<uint32_t>::max();
inline constexpr int32_t kUnsetAxis = std::numeric_limits<int32_t>::max();

struct BasicParams
{
    BasicParams() = default;
    BasicParams(const BasicParams&) = default;
    BasicParams& operator=(const BasicParams&) = default;
    virtual ~BasicParams() = default;

    std::string name;
    _qnd_dtype dtype = static_cast<_qnd_dtype>(0);
    _qnd_data_layout layout = QND_LAYOUT_UNDEFINED;
};

struct UnaryOpParams : BasicParams
{
    const Tensor* input = nullptr;
};

struct BinaryOpParams : BasicParams
{
    const Tensor* input1 = nullptr;
    const Tensor* input2 = nullptr;
};

} // namespace QND
