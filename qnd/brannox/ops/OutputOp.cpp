#include "brannox/ops/OutputOp.h"

#include "common/Exception.h"

namespace QND::Brannox {

OutputOp::OutputOp(OutputParams params, std::shared_ptr<Env> env)
    : OutputOpBase(std::move(params), std::move(env))
{
}

void OutputOp::Init()
{
    m_transpose_op.reset();
    m_output.buffer.reset();
    const TensorInfo& produced = GetImpl(m_params.input)->Info();
    m_output.SetInfo(m_params.layout == QND_LAYOUT_UNDEFINED ? produced : produced.AsLayout(m_params.layout));
}

void OutputOp::Prepare()
{
    m_transpose_op = CreateTransposeOp(*m_env, *GetImpl(m_params.input), m_output, 0);
}

void OutputOp::SetOutput(const Tensor& tensor)
{
    if (!m_output.buffer)
        m_output.buffer = std::make_shared<CL::Buffer>();
    *m_output.buffer = tensor.GetBuffer();
}

void OutputOp::Run()
{
    if (!m_output.buffer || !static_cast<cl_mem>(*m_output.buffer))
        throw Exception() << "Output buffer is not set";
    const Tensor& producer = *GetImpl(m_params.input);
    const CL::Buffer& target = *m_output.buffer;
    const uint64_t bytes = m_output.Info().NumBytes();
    if (target.NumBytes() < bytes)
        throw Exception() << "Output buffer is too small: " << uint64_t(target.NumBytes())
                          << ", expected: " << bytes << ", info: " << m_output.Info();
    if (m_transpose_op) {
        m_transpose_op->Run(producer.GetBuffer(), target);
    } else if (producer.host_data.empty()) {
        m_env->Queue().CopyBuffer(producer.GetBuffer(), target);
    } else {
        if (producer.host_data.size() != bytes)
            throw Exception() << "Wrong tensor data size: " << uint64_t(producer.host_data.size())
                              << " tensor: " << producer.name << ", " << producer.Info();
        m_env->Queue().WriteBuffer(target, producer.host_data.data(), producer.host_data.size());
    }
    m_env->Queue().Flush();
}

} // namespace QND::Brannox
