#pragma once

// int32 Add, Sub and Mul on the host. Broadcasting covers two cases: equal
// descriptions, or one Scalar against a tensor (in either place).

#include "common/Exception.h"
#include "common/TensorInfo.h"
#include "brannox/cpu_ops/ElementOps.h"
#include "brannox/cpu_ops/HostData.h"
#include "brannox/cpu_ops/HostOp.h"

namespace QND::CPU {

template <class P, class Operator, class Base, class TensorT, class EnvT>
class BinaryOp : public HostOp<P, Base, EnvT>
{
public:
    using HostOp<P, Base, EnvT>::HostOp;

    void Init() override
    {
        const TensorT& first = AsHostOperand<TensorT>(this->m_params.input1);
        const TensorT& second = AsHostOperand<TensorT>(this->m_params.input2);
        first.Info().AssertDataType(QND_DTYPE_INT32);
        second.Info().AssertDataType(QND_DTYPE_INT32);
        const int scalars = (first.Info().Layout() == QND_LAYOUT_SCALAR) + (second.Info().Layout() == QND_LAYOUT_SCALAR);
        TensorInfo first_view = first.Info();
        TensorInfo second_view = second.Info();
        TensorInfo output_info;
        if (scalars == 0 && first.Info() == second.Info()) {
            output_info = first.Info();
        } else if (scalars == 1) {
            const bool first_is_scalar = first.Info().Layout() == QND_LAYOUT_SCALAR;
            const TensorInfo& tensor = first_is_scalar ? second.Info() : first.Info();
            TensorInfo view(QND_DTYPE_INT32, tensor.Layout(), tensor.GetDims(),
                            std::vector<unsigned int>(tensor.Rank(), 0));
            (first_is_scalar ? first_view : second_view) = view;
            output_info = tensor;
        } else {
            throw Exception() << "Unsupported broadcasting scenario: " << first.Info() << " and " << second.Info();
        }
        AssertHostData(first);
        AssertHostData(second);
        this->m_output.SetInfo(output_info);
        this->m_output.host_data.assign(output_info.NumBytes(), 0);
        RunBinaryOp(first_view, second_view, output_info, first.host_data, second.host_data,
                    this->m_output.host_data, Operator());
    }
};

} // namespace QND::CPU
