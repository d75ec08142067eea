#pragma once

// int32 Identity on the host: a copy of the input's elements.

#include "common/TensorInfo.h"
#include "brannox/cpu_ops/ElementOps.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/HostOp.h"

namespace QND::CPU {

template <class P, class Operator, class Base, class TensorT, class EnvT>
class UnaryOp : public HostOp<P, Base, EnvT>
{
public:
    using HostOp<P, Base, EnvT>::HostOp;

    void Init() override
    {
        const TensorT& input = AsHostOperand<TensorT>(this->m_params.input);
        input.Info().AssertDataType(QND_DTYPE_INT32);
        AssertHostData(input);
        const TensorInfo output_info = input.Info();
        this->m_output.SetInfo(output_info);
        this->m_output.host_data.assign(output_info.NumBytes(), 0);
        RunUnaryOp(input.Info(), output_info, input.host_data, this->m_output.host_data, Operator());
    }
};

} // namespace QND::CPU
