#include "brannox/ops/ConcatOp.h"

#include "brannox/cpu_ops/PreprocessConcatOp.h"

namespace QND::Brannox {

ConcatOp::ConcatOp(ConcatParams params, std::shared_ptr<Env> env)
    : ConcatOpBase(std::move(params), std::move(env))
{
}

void ConcatOp::Init()
{
    m_kernels.clear();
    size_t axis = 0;
    PreprocessConcatOp(m_params, m_output, axis);
    m_axis = axis;
    m_output.AllocateBuffer(AllocType::kOutput);
}

void ConcatOp::Prepare()
{
    m_kernels.clear();
    m_kernels.reserve(m_params.inputs.size());
    uint64_t offset = 0;
    for (const QND::Tensor* operand : m_params.inputs) {
        const Tensor& input = *GetImpl(operand);
        m_kernels.push_back(CreateTransposeOp(*m_env, input, m_output, size_t(offset)));
        offset += m_axis == 0 ? input.Info().NumItems() : uint64_t(input.Info().Stride(m_axis - 1));
    }
}

void ConcatOp::Run()
{
    const CL::Buffer& output = m_output.GetBuffer();
    for (size_t i = 0; i < m_kernels.size(); ++i) {
        const Tensor& input = *GetImpl(m_params.inputs[i]);
        if (m_kernels[i])
            m_kernels[i]->Run(input.GetBuffer(), output);
        else
            m_env->Queue().CopyBuffer(input.GetBuffer(), output, input.Info().NumBytes());
    }
}

} // namespace QND::Brannox
