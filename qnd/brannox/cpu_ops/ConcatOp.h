#pragma once

// Concatenation of host tensors: the inputs checked and the axis resolved
// by PreprocessConcatOp, then each input placed at its offset along the
// axis.

#include <cstdint>

#include "common/CpuOps.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/HostOp.h"
#include "brannox/cpu_ops/PreprocessConcatOp.h"

namespace QND::CPU {

template <class Base, class TensorT, class EnvT>
class ConcatOp : public HostOp<ConcatParams, Base, EnvT>
{
public:
    using HostOp<ConcatParams, Base, EnvT>::HostOp;

    void Init() override
    {
        size_t axis = 0;
        PreprocessConcatOp(this->m_params, this->m_output, axis);
        for (const Tensor* input : this->m_params.inputs)
            AssertHostData(AsHostOperand<TensorT>(input));
        const TensorInfo& out = this->m_output.Info();
        this->m_output.host_data.assign(out.NumBytes(), 0);
        uint64_t offset = 0;
        for (const Tensor* input : this->m_params.inputs) {
            const TensorT& tensor = AsHostOperand<TensorT>(input);
            Transform(tensor.Info(), out, tensor.host_data, this->m_output.host_data, offset);
            offset += axis == 0 ? tensor.Info().NumItems() : uint64_t(tensor.Info().Stride(axis - 1));
        }
    }
};

} // namespace QND::CPU
