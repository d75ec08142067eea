#pragma once

// Concatenation on the device: one copy kernel per input, each writing its
// input at the input's item offset along the axis into the one output
// buffer; an input equal to the output is copied whole.

#include <cstdint>
#include <memory>
#include <vector>

#include "brannox/Operation.h"
#include "brannox/ops/KernelOp.h"
#include "graph/OwnParams.h"

namespace QND::Brannox {

using ConcatOpBase = OperationWithParams<ConcatParams>;

class ConcatOp : public ConcatOpBase
{
public:
    ConcatOp(ConcatParams params, std::shared_ptr<Env> env);

    void Init() override;
    // Offsets depend on the shapes: the kernels are made afresh, one per
    // input (empty where the input is copied whole).
    void Prepare() override;
    void Run() override;

    uint64_t Axis() const { return m_axis; }
    const std::vector<std::unique_ptr<KernelOp>>& Kernels() const { return m_kernels; }

private:
    uint64_t m_axis = 0;
    std::vector<std::unique_ptr<KernelOp>> m_kernels;
};

} // namespace QND::Brannox
