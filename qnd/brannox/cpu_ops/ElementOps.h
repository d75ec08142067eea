#pragma once

// The element operators of the host two-operand and one-operand operations
// and their element walk. Operands are int32, 4 bytes little-endian, each
// addressed with its own strides. Arithmetic wraps modulo 2^32: it is done
// on the unsigned values, so an overflow is defined, not undefined.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Exception.h"
#include "common/TensorInfo.h"

namespace QND::CPU {

namespace Details {

template <class Function>
void PerformOp(const void* first, const void* second, void* output, const Function& function)
{
    int32_t x = 0;
    int32_t y = 0;
    std::memcpy(&x, first, sizeof(x));
    std::memcpy(&y, second, sizeof(y));
    const int32_t result = function(x, y);
    std::memcpy(output, &result, sizeof(result));
}

inline uint32_t Bits(int32_t value)
{
    return static_cast<uint32_t>(value);
}

} // namespace Details

struct Add
{
    void operator()(const void* a, const void* b, void* out, size_t /*item_size*/) const
    {
        Details::PerformOp(a, b, out, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(Details::Bits(x) + Details::Bits(y));
        });
    }
};

struct Sub
{
    void operator()(const void* a, const void* b, void* out, size_t /*item_size*/) const
    {
        Details::PerformOp(a, b, out, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(Details::Bits(x) - Details::Bits(y));
        });
    }
};

struct Mul
{
    void operator()(const void* a, const void* b, void* out, size_t /*item_size*/) const
    {
        Details::PerformOp(a, b, out, [](int32_t x, int32_t y) {
            return static_cast<int32_t>(Details::Bits(x) * Details::Bits(y));
        });
    }
};

struct Identity
{
    void operator()(const void* a, const void* b, void* out, size_t /*item_size*/) const
    {
        Details::PerformOp(a, b, out, [](int32_t x, int32_t) { return x; });
    }
};

namespace Details {

inline constexpr uint64_t kWalkAxes = 5;

// A per-axis list in `layout`'s order, padded with 1s to five entries.
inline std::vector<uint64_t> Padded(std::vector<unsigned int> list)
{
    std::vector<uint64_t> padded(list.begin(), list.end());
    padded.resize(kWalkAxes, 1);
    return padded;
}

// The highest byte a walk over `extents` with `strides` touches stays
// inside `bytes`; a walk with an empty extent touches nothing.
inline void AssertWalkInside(const std::vector<uint64_t>& extents, const std::vector<uint64_t>& strides,
                             uint64_t item_size, uint64_t bytes)
{
    uint64_t last = 0;
    for (uint64_t k = 0; k < kWalkAxes; ++k) {
        if (extents[k] == 0)
            return;
        last += (extents[k] - 1) * strides[k];
    }
    if ((last + 1) * item_size > bytes)
        throw Exception() << "Host operand holds " << bytes << " bytes, the walk reads item " << last;
}

} // namespace Details

// Applies the operator to every element: extents are the first operand's
// dimensions in the output's axis order, each array is addressed with its
// own strides in that order, over up to five axes.
template <class Operator>
void RunBinaryOp(const TensorInfo& first_info, const TensorInfo& second_info, const TensorInfo& output_info,
                 const std::vector<unsigned char>& input1, const std::vector<unsigned char>& input2,
                 std::vector<unsigned char>& output, const Operator& op)
{
    const _qnd_data_layout layout = output_info.Layout();
    const auto extents = Details::Padded(first_info.GetDims(layout));
    const auto s1 = Details::Padded(first_info.GetStrides(layout));
    const auto s2 = Details::Padded(second_info.GetStrides(layout));
    const auto so = Details::Padded(output_info.GetStrides(layout));
    const uint64_t item_size = first_info.ItemSize();
    Details::AssertWalkInside(extents, s1, item_size, input1.size());
    Details::AssertWalkInside(extents, s2, item_size, input2.size());
    Details::AssertWalkInside(extents, so, item_size, output.size());
    for (uint64_t i4 = 0; i4 < extents[4]; ++i4)
        for (uint64_t i3 = 0; i3 < extents[3]; ++i3)
            for (uint64_t i2 = 0; i2 < extents[2]; ++i2)
                for (uint64_t i1 = 0; i1 < extents[1]; ++i1)
                    for (uint64_t i0 = 0; i0 < extents[0]; ++i0) {
                        auto index = [&](const std::vector<uint64_t>& s) {
                            return (s[0] * i0 + s[1] * i1 + s[2] * i2 + s[3] * i3 + s[4] * i4) * item_size;
                        };
                        op(input1.data() + index(s1), input2.data() + index(s2), output.data() + index(so),
                           item_size);
                    }
}

template <class Operator>
void RunUnaryOp(const TensorInfo& input_info, const TensorInfo& output_info, const std::vector<unsigned char>& input,
                std::vector<unsigned char>& output, const Operator& op)
{
    RunBinaryOp(input_info, input_info, output_info, input, input, output, op);
}

} // namespace QND::CPU
