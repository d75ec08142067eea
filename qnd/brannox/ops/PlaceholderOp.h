#pragma once

// A graph input: the caller's tensor, described through SetInputInfo and
// bound through SetInput, copied on every run into a buffer of its own in
// the device layout (through the transpose kernel for a channel-last one).

#include <memory>

#include "brannox/Operation.h"
#include "brannox/ops/KernelOp.h"
#include "graph/Params.h"

namespace QND::Brannox {

using PlaceholderOpBase = OperationWithParams<PlaceholderParams>;

class PlaceholderOp : public PlaceholderOpBase
{
public:
    PlaceholderOp(PlaceholderParams params, std::shared_ptr<Env> env);

    // The record's data type, layout and declared dimensions.
    _qnd_tensor_info GetInitOutputInfo() const override;
    void SetInputInfo(TensorInfo info) override;
    // The caller's buffer must hold exactly the output description's bytes.
    void SetInput(Tensor& tensor) override;
    void Init() override;
    void Prepare() override;
    void Run() override;

private:
    Tensor m_input;
    std::unique_ptr<KernelOp> m_transpose_op;
};

} // namespace QND::Brannox
