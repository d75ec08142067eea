#include "brannox/ops/BiasAddOp.h"

#include <utility>

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "common/Exception.h"

namespace QND::Brannox {

BiasAddOp::BiasAddOp(BiasAddParams params, std::shared_ptr<Env> env)
    : BiasAddOpBase(std::move(params), std::move(env))
{
}

void BiasAddOp::Init()
{
    const TensorInfo& input = GetImpl(m_params.input)->Info();
    const TensorInfo& bias = GetImpl(m_params.bias)->Info();
    input.AssertLayout(QND_LAYOUT_NCHW);
    bias.AssertLayout(QND_LAYOUT_C);
    if (input.Channels() != bias.Dim(0))
        throw Exception() << "input and bias channels do not match: input: " << input << ", bias: " << bias;
    // The layer adds values of one data type; two would be misread.
    if (input.DataType() != bias.DataType())
        throw Exception() << "input and bias data types do not match: input: " << input << ", bias: " << bias;
    m_bias_tensor_desc.SetInfo(TensorInfo(bias.DataType(), QND_LAYOUT_NCHW, {1u, bias.Dim(0), 1u, 1u}));
    m_output.SetInfo(input);
    m_output.AllocateBuffer(AllocType::kOutput);
}

void BiasAddOp::Run()
{
    const Tensor& input = *GetImpl(m_params.input);
    const Tensor& bias = *GetImpl(m_params.bias);
    m_env->Queue().CopyBuffer(input.GetBuffer(), m_output.GetBuffer(), m_output.GetBuffer().NumBytes());
    const float alpha = 1.0f, beta = 0.0f;
    Bnx::CheckStatus("brannoxConvolutionForwardBias(handle, &alpha, b_desc, b, &beta, y_desc, y)",
                     QND_BNX(brannoxConvolutionForwardBias, *m_env->Handle(), &alpha, m_bias_tensor_desc,
                             bias.GetBuffer(), &beta, m_output.Descriptor(), m_output.GetBuffer()));
}

} // namespace QND::Brannox
