#pragma once

// Shape inference of a reshape: the output description from the int32
// shape values held on the host (one negative value inferred from the
// input's item count), and the output naming the input's buffer.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "common/TensorInfo.h"
#include "brannox/cpu_ops/HostData.h"
#include "common/utils/layout_utils.h"
#include "graph/Params.h"

namespace QND {

// The layout of a bare list of `count` extents: C, NC, CHW or NCHW; 0
// fails with "Axes tensor size is 0", more than four with "Tensor doesn't
// have shape specified".
_qnd_data_layout GuessAxesLayout(size_t count);

// Sets the output's description and makes its buffer the input's buffer
// object. Products are taken in 64 bits; a shape holding a 0 together with
// a negative value has no inferable extent and is refused like any other
// size mismatch.
template <class TensorT>
void InitReshapeOp(const ReshapeParams& params, TensorT& output)
{
    const TensorT& input = AsHostOperand<TensorT>(params.input);
    const TensorT& shape = AsHostOperand<TensorT>(params.shape);
    shape.Info().AssertDataType(QND_DTYPE_INT32);
    // A shape tensor with an extent of 0 holds no values (its strided span
    // is not its item count).
    const std::vector<unsigned int> shape_dims = shape.Info().GetDims();
    const bool no_values = std::find(shape_dims.begin(), shape_dims.end(), 0u) != shape_dims.end();
    std::vector<int32_t> values = no_values ? std::vector<int32_t>{} : GetHostData<int32_t>(shape);
    const _qnd_data_layout layout =
        params.shape_layout != QND_LAYOUT_UNDEFINED ? params.shape_layout : GuessAxesLayout(values.size());
    const uint64_t layout_rank = qnd::GetLayoutNumDims(layout);
    if (layout_rank != values.size())
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Shape of " << uint64_t(values.size())
                                                 << " values does not fit layout " << layout;
    if (layout_rank > 3)
        ChangeOrder(values, layout, input.Info().Layout());

    const uint64_t items = input.Info().NumItems();
    uint64_t product = 1;
    bool overflow = false;
    size_t negative = values.size();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0) {
            if (negative != values.size()) {
                std::ostringstream list;
                for (size_t k = 0; k < values.size(); ++k)
                    list << (k ? ", " : "") << values[k];
                throw Exception() << "More than one negative dimensions: (" << list.str() << ")";
            }
            negative = i;
            continue;
        }
        const uint64_t value = uint64_t(values[i]);
        if (value != 0 && product > std::numeric_limits<uint64_t>::max() / value)
            overflow = true;
        product *= value;
    }
    std::vector<unsigned int> dims(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        dims[i] = values[i] < 0 ? 0u : unsigned(values[i]);
    bool fits = !overflow;
    if (negative != values.size()) {
        // No extent makes a zero product reach the input's count.
        if (product == 0 || overflow || items / product > std::numeric_limits<int32_t>::max())
            fits = false;
        else
            dims[negative] = unsigned(items / product);
    }
    const _qnd_data_layout out_layout = layout_rank == 4 ? QND_LAYOUT_NCHW : layout;
    const TensorInfo info(input.Info().DataType(), out_layout, dims);
    if (!fits || info.NumItems() != items)
        throw Exception() << "Incompatible tensor sizes: " << info << " and " << input.Info();
    output.SetInfo(info);
    output.buffer = input.buffer;
}

} // namespace QND
