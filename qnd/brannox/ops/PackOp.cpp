#include "brannox/ops/PackOp.h"

#include "common/Exception.h"
#include "common/Printers.h"
#include "common/utils/Narrow.h"

namespace QND::Brannox {

PackOp::PackOp(StackParams params, std::shared_ptr<Env> env)
    : PackOpBase(std::move(params), std::move(env))
{
}

void PackOp::Init()
{
    if (m_params.dtype != QND_DTYPE_INT32)
        throw Exception() << "Expected dtype: " << QND_DTYPE_INT32 << ", got: " << m_params.dtype;
    if (m_params.axis != 0)
        throw Exception() << "Only axis = 0 is supported, got: " << m_params.axis;
    for (const QND::Tensor* operand : m_params.inputs) {
        const TensorInfo& info = GetImpl(operand)->Info();
        info.AssertLayout(QND_LAYOUT_C);
        info.AssertDataType(QND_DTYPE_INT32);
    }
    uint64_t total = 0;
    for (const QND::Tensor* operand : m_params.inputs) {
        const Tensor& input = *GetImpl(operand);
        input.Info().AssertRank(1);
        // The bytes appended below must be exactly the described values.
        if (input.host_data.size() != input.Info().NumBytes())
            throw Exception() << "Input data must reside on host";
        total += input.Info().Dim(0);
    }
    m_output.SetInfo(TensorInfo(m_params.dtype, QND_LAYOUT_C, {Narrow<unsigned int>(total)}));
    m_output.host_data.clear();
    m_output.host_data.reserve(m_output.Info().NumBytes());
    for (const QND::Tensor* operand : m_params.inputs) {
        const Tensor& input = *GetImpl(operand);
        m_output.host_data.insert(m_output.host_data.end(), input.host_data.begin(), input.host_data.end());
    }
}

} // namespace QND::Brannox
