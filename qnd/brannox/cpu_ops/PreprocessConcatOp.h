#pragma once

// Checking the inputs of a concatenation and resolving its axis, shared by
// the host and the device concatenation. An empty input list and an axis
// tensor without a value are refused.

#include <cstdint>
#include <vector>

#include <Ondrel_Brannox.h>

#include "brannox/GpuLayout.h"
#include "common/Exception.h"
#include "common/TensorInfo.h"
#include "brannox/cpu_ops/HostData.h"
#include "common/utils/Narrow.h"
#include "graph/Params.h"

namespace QND {

template <class TensorT>
void PreprocessConcatOp(const ConcatParams& params, TensorT& output, size_t& axis)
{
    if (params.inputs.empty())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Concat has no inputs: " << params.name;
    const TensorInfo& first = AsHostOperand<TensorT>(params.inputs.front()).Info();
    first.AssertLayout({QND_LAYOUT_C, QND_LAYOUT_NCHW});

    const std::vector<int32_t> axis_values = GetHostData<int32_t>(AsHostOperand<TensorT>(params.axis));
    if (axis_values.empty())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Concat axis tensor has no value: " << params.name;
    axis = static_cast<size_t>(ConvertAxis(axis_values.front(), params.layout, first.Layout()));

    uint64_t total = 0;
    for (const Tensor* input : params.inputs) {
        const TensorInfo& info = AsHostOperand<TensorT>(input).Info();
        info.AssertRank(first.Rank());
        info.AssertLayout(first.Layout());
        for (uint64_t i = 0; i < first.Rank(); ++i) {
            if (i == axis)
                total += info.Dim(i);
            else if (info.Dim(i) != first.Dim(i))
                throw Exception() << "Shapes do not match for all axes except " << uint64_t(axis) << ": " << first
                                  << " and " << info;
        }
    }
    std::vector<unsigned int> dims = first.GetDims();
    dims[axis] = Narrow<unsigned int>(total);
    output.SetInfo(TensorInfo(first.DataType(), first.Layout(), std::move(dims)));
}

} // namespace QND
