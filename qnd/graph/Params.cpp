#include "graph/Params.h"

namespace QND {

TensorRefs ConvParams::GetInputs()
{
    return {input, weights};
}

TensorRefs GemmParams::GetInputs()
{
    return {input_a, input_b, input_c};
}

TensorRefs ConcatParams::GetInputs()
{
    TensorRefs refs(inputs.begin(), inputs.end());
    refs.emplace_back(axis);
    return refs;
}

TensorRefs CustomParams::GetInputs()
{
    return TensorRefs(inputs.begin(), inputs.end());
}

TensorRefs PadParams::GetInputs()
{
    return {input};
}

TensorRefs SliceParams::GetInputs()
{
    if (axes)
        return {input, axes, begin, end, strides};
    return {input, begin, end, strides};
}

} // namespace QND
