#include "brannox/ops/IdentityOp.h"

#include "common/Exception.h"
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
    // The sizes before the axis make the first dimension, the rest the
    // second, in the order the tensor holds its items.
    const std::vector<unsigned int> dims = input.Info().GetDims();
    const int64_t rank = int64_t(dims.size());
    int64_t axis = m_params.axis < 0 ? int64_t(m_params.axis) + rank : int64_t(m_params.axis);
    if (axis < 0 || axis > rank)
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Flatten axis " << m_params.axis << " is out of the range of " << input.Info();
    uint64_t first = 1, second = 1;
    for (int64_t i = 0; i < rank; ++i)
        (i < axis ? first : second) *= dims[size_t(i)];
    m_output.SetInfo(TensorInfo(input.Info().DataType(), QND_LAYOUT_NC,
                                {Narrow<unsigned int>(first), Narrow<unsigned int>(second)}));
    ShareInput(input, m_output, *m_env->MemoryManager());
}

} // namespace QND::Brannox
