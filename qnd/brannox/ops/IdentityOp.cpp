#include "brannox/ops/IdentityOp.h"

#include "common/utils/Narrow.h"

namespace QND::Brannox {

namespace {

// The output takes the input's buffer object (planned buffers stay
// reserved for it) and, for int32, its host values.
void ShareInput(const Tensor& input, Tensor& output, MemoryManager& memory)
{
    output.buffer = input.buffer;
    if (output.buffer)
        memory.Retain(output.buffer);
    if (input.Info().DataType() == QND_DTYPE_INT32)
        output.host_data = input.host_data;
    else
        output.host_data.clear();
}

} // namespace

IdentityOp::IdentityOp(IdentityParams params, std::shared_ptr<Env> env)
    : IdentityOpBase(std::move(params), std::move(env))
{
}

void IdentityOp::Init()
{
    const Tensor& input = *GetImpl(m_params.input);
    m_output.SetInfo(input.Info());
    ShareInput(input, m_output, *m_env->MemoryManager());
}

FlattenOp::FlattenOp(FlattenParams params, std::shared_ptr<Env> env)
    : FlattenOpBase(std::move(params), std::move(env))
{
}

void FlattenOp::Init()
{
    const Tensor& input = *GetImpl(m_params.input);
    const uint64_t items = input.Info().NumItems();
    const uint64_t batch = input.Info().Batch();
    const uint64_t second = batch > 1 ? items / batch : items;
    m_output.SetInfo(TensorInfo(input.Info().DataType(), QND_LAYOUT_NC,
                                {Narrow<unsigned int>(batch), Narrow<unsigned int>(second)}));
    ShareInput(input, m_output, *m_env->MemoryManager());
}

} // namespace QND::Brannox
