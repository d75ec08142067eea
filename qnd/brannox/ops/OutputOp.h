#pragma once

// A graph output: the producer's result copied into the caller's buffer,
// converted by the transpose kernel to the layout the caller asked for (or
// its host bytes written there) on every run, then the queue flushed.

#include <memory>

#include "brannox/Operation.h"
#include "brannox/ops/KernelOp.h"
#include "engine/OutputParams.h"

namespace QND::Brannox {

using OutputOpBase = OperationWithParams<OutputParams>;

class OutputOp : public OutputOpBase
{
public:
    OutputOp(OutputParams params, std::shared_ptr<Env> env);

    void Init() override;
    void Prepare() override;
    void Run() override;
    // The output now refers to the caller tensor's device buffer.
    void SetOutput(const Tensor& tensor);

private:
    std::unique_ptr<KernelOp> m_transpose_op;
};

} // namespace QND::Brannox
