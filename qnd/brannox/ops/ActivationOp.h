#pragma once

// Element-wise activations through the primitives layer: the descriptor of
// the mode is made once, with the operation; each run is one forward call
// from the input to an output of the input's description.

#include <memory>
#include <utility>

#include "brannox/Operation.h"
#include "brannox/bnx/ActivationDesc.h"
#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "brannox/primitives/Brannox.h"

namespace QND::Brannox {

namespace Details {

// The descriptor's coefficients: the record's alpha where it has one (Elu,
// LeakyRelu), 1 and 1 for the hyperbolic tangent, else 0 and 0.
template <class P, brannoxActivationMode_t Mode>
std::pair<float, float> ActivationCoefficients(const P& params)
{
    if constexpr (requires { params.alpha; })
        return {params.alpha, 0.0f};
    else if constexpr (Mode == brannoxActivationTanh)
        return {1.0f, 1.0f};
    else
        return {0.0f, 0.0f};
}

} // namespace Details

template <class P, brannoxActivationMode_t Mode>
class ActivationOp : public OperationWithParams<P>
{
public:
    ActivationOp(P params, std::shared_ptr<Env> env)
        : OperationWithParams<P>(std::move(params), std::move(env))
    {
        const auto [alpha, beta] = Details::ActivationCoefficients<P, Mode>(this->m_params);
        m_activation_desc = Bnx::ActivationDesc(Mode, alpha, beta);
    }

    // The input must be NCHW; the output takes its description.
    void Init() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        input.Info().AssertLayout(QND_LAYOUT_NCHW);
        this->m_output.SetInfo(input.Info());
        this->m_output.buffer =
            this->m_env->MemoryManager()->Allocate(this->m_output.Info().NumBytes(), AllocType::kOutput);
    }

    void Run() override
    {
        const Tensor& input = *GetImpl(this->m_params.input);
        const float alpha = 1.0f, beta = 0.0f;
        Bnx::CheckStatus("brannoxActivationForward(handle, desc, &alpha, x_desc, x, &beta, y_desc, y)",
                         QND_BNX(brannoxActivationForward, *this->m_env->Handle(), m_activation_desc, &alpha,
                                 input.Descriptor(), input.GetBuffer(), &beta, this->m_output.Descriptor(),
                                 this->m_output.GetBuffer()));
    }

    const Bnx::ActivationDesc& ActivationDescriptor() const { return m_activation_desc; }

private:
    Bnx::ActivationDesc m_activation_desc;
};

} // namespace QND::Brannox
