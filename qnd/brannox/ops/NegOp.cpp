#include "brannox/ops/NegOp.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "brannox/bnx/Calls.h"
#include "brannox/bnx/Status.h"
#include "common/Exception.h"

namespace QND::Brannox {

NegOp::NegOp(NegParams params, std::shared_ptr<Env> env)
    : NegOpBase(std::move(params), std::move(env))
{
}

void NegOp::Init()
{
    const Tensor& input = *GetImpl(m_params.input);
    m_output.SetInfo(input.Info());
    m_output.AllocateBuffer(AllocType::kOutput);
    m_alpha.fill(0);
    switch (input.Info().DataType()) {
    case QND_DTYPE_FLOAT16: {
        const uint16_t minus_one = 0xBC00;
        std::memcpy(m_alpha.data(), &minus_one, sizeof minus_one);
        break;
    }
    case QND_DTYPE_FLOAT32: {
        const float minus_one = -1.0f;
        std::memcpy(m_alpha.data(), &minus_one, sizeof minus_one);
        break;
    }
    default:
        throw Exception() << "Unsupported dtype: " << input.Info().DataType();
    }
}

void NegOp::Run()
{
    const Tensor& input = *GetImpl(m_params.input);
    m_env->Queue().CopyBuffer(input.GetBuffer(), m_output.GetBuffer(), m_output.GetBuffer().NumBytes());
    Bnx::CheckStatus("brannoxScaleTensor(handle, y_desc, y, &alpha)",
                     QND_BNX(brannoxScaleTensor, *m_env->Handle(), m_output.Descriptor(), m_output.GetBuffer(),
                             m_alpha.data()));
}

} // namespace QND::Brannox
