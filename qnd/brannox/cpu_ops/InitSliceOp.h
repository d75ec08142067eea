#pragma once

// Resolving a slice, shared by the host and the device slice: the bounds of
// every axis in the input's device-layout order, and the output
// description. Bounds are computed in 64 bits and clamped as ONNX does: a
// positive step keeps begin and end in [0, dim], a negative one in
// [-1, dim - 1], so every index the slice visits lies inside the input. A
// step of 0, an axes list of another length than the begins, and a
// reversed range (negative extent) are refused.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "common/TensorInfo.h"
#include "brannox/cpu_ops/HostData.h"
#include "common/utils/Narrow.h"
#include "common/utils/layout_utils.h"
#include "brannox/GpuLayout.h"
#include "graph/Params.h"

namespace QND {

template <class T>
struct SliceInfo
{
    std::vector<T> begins;
    std::vector<T> ends;
    std::vector<T> strides;
};

namespace Details {

// The number of indices begin, begin + step, ... before end in the
// direction of the step: the ceiling of the exact quotient.
inline int64_t SliceExtent(int64_t begin, int64_t end, int64_t step)
{
    const int64_t span = end - begin;
    int64_t quotient = span / step;
    if (span % step != 0 && ((span > 0) == (step > 0)))
        ++quotient;
    return quotient;
}

} // namespace Details

template <class T, class TensorT>
void InitSliceOp(const SliceParams& params, TensorT& output, SliceInfo<T>& info)
{
    const TensorT& input = AsHostOperand<TensorT>(params.input);
    const TensorT& begin_tensor = AsHostOperand<TensorT>(params.begin);
    const TensorT& end_tensor = AsHostOperand<TensorT>(params.end);
    const TensorT& step_tensor = AsHostOperand<TensorT>(params.strides);
    begin_tensor.Info().AssertDataType(QND_DTYPE_INT32);
    end_tensor.Info().AssertDataType(QND_DTYPE_INT32);
    step_tensor.Info().AssertDataType(QND_DTYPE_INT32);
    const std::vector<int32_t> begins = GetHostData<int32_t>(begin_tensor);
    const std::vector<int32_t> ends = GetHostData<int32_t>(end_tensor);
    const std::vector<int32_t> steps = GetHostData<int32_t>(step_tensor);
    if (begins.size() != ends.size())
        throw Exception() << "Begin data size does not match end data size: " << uint64_t(begins.size()) << " and "
                          << uint64_t(ends.size());
    if (begins.size() != steps.size())
        throw Exception() << "Begin data size does not match step data size: " << uint64_t(begins.size())
                          << " and " << uint64_t(steps.size());

    std::vector<int32_t> axes;
    if (params.axes) {
        const TensorT& axes_tensor = AsHostOperand<TensorT>(params.axes);
        axes_tensor.Info().AssertDataType(QND_DTYPE_INT32);
        axes = GetHostData<int32_t>(axes_tensor);
        if (axes.size() != begins.size())
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Axes data size does not match begin data size: "
                                                     << uint64_t(axes.size()) << " and " << uint64_t(begins.size());
    } else {
        axes.resize(begins.size());
        for (size_t i = 0; i < axes.size(); ++i)
            axes[i] = static_cast<int32_t>(i);
    }

    const std::vector<int64_t> dims = input.Info().template GetDims<int64_t>(params.layout);
    const uint64_t rank = input.Info().Rank();
    std::vector<int64_t> b(rank, 0);
    std::vector<int64_t> e(dims.begin(), dims.end());
    std::vector<int64_t> s(rank, 1);
    for (size_t i = 0; i < axes.size(); ++i) {
        const auto a = static_cast<size_t>(NormalizeAxis(axes[i], rank));
        const int64_t dim = dims[a];
        const int64_t step = steps[i];
        if (step == 0)
            throw Exception(QND_ERROR_BAD_PARAMETER) << "Slice step cannot be 0 on axis " << axes[i];
        int64_t first = begins[i] < 0 ? dim + begins[i] : int64_t(begins[i]);
        int64_t last = ends[i] < 0 ? dim + ends[i] : int64_t(ends[i]);
        const int64_t low = step > 0 ? 0 : -1;
        const int64_t high = step > 0 ? dim : dim - 1;
        b[a] = std::clamp(first, low, high);
        e[a] = std::clamp(last, low, high);
        s[a] = step;
    }

    std::vector<int64_t> extents(rank);
    for (uint64_t a = 0; a < rank; ++a)
        extents[a] = Details::SliceExtent(b[a], e[a], s[a]);

    const _qnd_data_layout device_layout = GetGPULayout(input.Info().Layout());
    ChangeOrder(b, params.layout, device_layout);
    ChangeOrder(e, params.layout, device_layout);
    ChangeOrder(s, params.layout, device_layout);
    ChangeOrder(extents, params.layout, device_layout);

    std::vector<unsigned int> out_dims;
    out_dims.reserve(rank);
    for (const int64_t extent : extents) {
        if (extent < 0)
            throw Exception() << "Could not apply narrow cast for " << static_cast<uint64_t>(extent);
        out_dims.push_back(Narrow<unsigned int>(extent));
    }
    info.begins.clear();
    info.ends.clear();
    info.strides.clear();
    for (uint64_t a = 0; a < rank; ++a) {
        info.begins.push_back(Narrow<T>(b[a]));
        info.ends.push_back(Narrow<T>(e[a]));
        info.strides.push_back(Narrow<T>(s[a]));
    }
    output.SetInfo(TensorInfo(params.dtype, device_layout, std::move(out_dims)));
}

} // namespace QND
