#include "brannox/ops/ReshapeOp.h"

#include "brannox/cpu_ops/InitReshapeOp.h"

namespace QND::Brannox {

ReshapeOp::ReshapeOp(ReshapeParams params, std::shared_ptr<Env> env)
    : ReshapeOpBase(std::move(params), std::move(env))
{
}

void ReshapeOp::Init()
{
    InitReshapeOp(m_params, m_output);
    // The planned allocation of the input stays reserved while the output
    // is still to be read.
    if (m_output.buffer && m_env->MemoryManager())
        m_env->MemoryManager()->Retain(m_output.buffer);
}

} // namespace QND::Brannox
