/*
 * Carries a caller's tensor into the graph through a buffer of the operation's own. Init turns the
 * input description into the output's and requests that buffer, Prepare builds the layout kernel
 * if there is one, and Run moves the data. SetInputInfo has to come before Init, and SetInput
 * measures the buffer against the description Init made.
 */
#include "brannox/ops/PlaceholderOp.h"

#include <algorithm>

#include "brannox/GpuLayout.h"
#include "common/Exception.h"

namespace QND::Brannox {

PlaceholderOp::PlaceholderOp(PlaceholderParams params, std::shared_ptr<Env> env)
    : PlaceholderOpBase(std::move(params), std::move(env))
    , m_input(m_env)
{
}

_qnd_tensor_info PlaceholderOp::GetInitOutputInfo() const
{
    _qnd_tensor_info info = PlaceholderOpBase::GetInitOutputInfo();
    // Dimensions beyond the shape array's capacity are left out; entries past the declared ones
    // keep what the base class put there.
    const size_t count = std::min<size_t>(m_params.dims.size(), std::size(info.shape));
    std::copy_n(m_params.dims.begin(), count, info.shape);
    return info;
}

void PlaceholderOp::SetInputInfo(TensorInfo info)
{
    m_input.SetInfo(std::move(info));
}

namespace {

void AssertInputSize(const std::shared_ptr<CL::Buffer>& buffer, const TensorInfo& expected_info)
{
    // A null buffer counts as 0 bytes, so it is refused whenever data is expected.
    const uint64_t size = buffer ? buffer->NumBytes() : 0;
    const uint64_t expected = expected_info.NumBytes();
    if (size != expected)
        throw Exception() << "Bad input data size: " << size << ", expected: " << expected
                          << ", info: " << expected_info;
}

} // namespace

void PlaceholderOp::SetInput(Tensor& tensor)
{
    AssertInputSize(tensor.buffer, m_output.Info());
    m_input.buffer = tensor.buffer;
}

void PlaceholderOp::Init()
{
    // The kernel belongs to the previous description; Prepare makes the next one.
    m_transpose_op.reset();
    if (m_input.Info().NumBytes() == 0)
        throw Exception() << "Info has not been set up";
    m_output.SetInfo(AsGPUFormat(m_input.Info()));
    m_output.AllocateBuffer(AllocType::kOutput);
}

void PlaceholderOp::Prepare()
{
    m_transpose_op = CreateTransposeOp(*m_env, m_input, m_output, 0);
}

void PlaceholderOp::Run()
{
    if (!m_input.buffer)
        throw Exception() << "Data have not been fed";
    // A buffer bound before a preparation with other sizes no longer fits.
    AssertInputSize(m_input.buffer, m_output.Info());
    // Without a kernel the bytes are copied unchanged.
    if (m_transpose_op)
        m_transpose_op->Run(*m_input.buffer, m_output.GetBuffer());
    else
        m_env->Queue().CopyBuffer(*m_input.buffer, m_output.GetBuffer());
}

} // namespace QND::Brannox
