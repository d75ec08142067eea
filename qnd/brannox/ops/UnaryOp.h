#pragma once

// Element-wise exponential and natural logarithm through the primitives
// layer's tensor operation (the input given as both operands, the second
// and the old output weighted 0).

#include <memory>
#include <utility>

#include "brannox/Operation.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "brannox/primitives/Brannox.h"
#include "common/Exception.h"

namespace QND::Brannox {

template <class P, brannoxTensorOp_t OpType>
class UnaryOp : public OperationWithParams<P>
{
public:
    UnaryOp(P params, std::shared_ptr<Env> env)
        : OperationWithParams<P>(std::move(params), std::move(env))
    {
    }

    // int32 is refused before anything is requested.
    void Init() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        if (input.Info().DataType() == QND_DTYPE_INT32)
            throw Exception() << "Unsupported data type: " << input.Info().DataType();
        this->m_output.SetInfo(input.Info());
        this->m_output.AllocateBuffer(AllocType::kOutput);
    }

    void Run() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        const float alpha1 = 1.0f, alpha2 = 0.0f, beta = 0.0f;
        Bnx::CheckStatus("brannoxOpTensor(handle, op, &alpha1, a_desc, a, &alpha2, b_desc, b, &beta, c_desc, c)",
                         QND_BNX(brannoxOpTensor, *this->m_env->Handle(), OpType, &alpha1, input.Descriptor(),
                                 input.GetBuffer(), &alpha2, input.Descriptor(), input.GetBuffer(), &beta,
                                 this->m_output.Descriptor(), this->m_output.GetBuffer()));
    }
};

} // namespace QND::Brannox
