#include "brannox/ops/ConstOp.h"

#include <sstream>

#include "brannox/GpuLayout.h"
#include "common/CpuOps.h"
#include "common/Exception.h"

namespace QND::Brannox {

ConstOp::ConstOp(ConstParams params, std::shared_ptr<Env> env)
    : ConstOpBase(std::move(params), std::move(env))
{
}

void ConstOp::Init()
{
    const TensorInfo source(m_params.dtype, m_params.layout, m_params.dims);
    TensorInfo device = AsGPUFormat(source);
    if (m_params.data.size() != device.NumBytes()) {
        std::ostringstream shape;
        for (size_t i = 0; i < m_params.dims.size(); ++i)
            shape << (i ? ", " : "") << m_params.dims[i];
        throw Exception() << "Shape does not match data: shape: (" << shape.str()
                          << "), data size: " << uint64_t(m_params.data.size());
    }
    m_output.SetInfo(device);
    m_output.host_data.assign(m_params.data.size(), 0);
    CPU::Transform(source, m_output.Info(), m_params.data, m_output.host_data, 0);
    m_output.buffer.reset();
    // A constant of no items has nothing to hold on the device.
    if (m_output.Info().DataType() != QND_DTYPE_INT32 && !m_output.host_data.empty())
        m_output.buffer = m_env->MemoryManager()->Allocate(m_output.host_data.size(), AllocType::kUnmanaged);
}

void ConstOp::Prepare()
{
    // The host bytes stay with the tensor until the next preparation, so
    // the non-blocking write reads valid memory.
    if (m_output.buffer)
        m_env->Queue().WriteBuffer(*m_output.buffer, m_output.host_data.data(), m_output.host_data.size());
}

} // namespace QND::Brannox
