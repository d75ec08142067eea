#pragma once

// The eight two-input element-wise operations (Add, Avg, Div, Max, Min,
// Mul, Pow, Sub) over one own kernel: the inputs are broadcast by named
// axes at set-up, and the output extents and the three stride lists are
// compiled into the kernel, so Run only launches it.

#include <memory>

#include "brannox/Operation.h"
#include "brannox/ops/KernelOp.h"
#include "graph/Params.h"

namespace QND::Brannox {

template <class P>
class BinaryOp : public OperationWithParams<P>
{
public:
    BinaryOp(P params, std::shared_ptr<Env> env);

    void Init() override;
    void Run() override;

    const KernelOp* Kernel() const { return m_kernel.get(); }
    // The definitions of the last successful Init.
    const std::string& Options() const { return m_options; }

private:
    std::unique_ptr<KernelOp> m_kernel;
    std::string m_options;
};

extern template class BinaryOp<AddParams>;
extern template class BinaryOp<AvgParams>;
extern template class BinaryOp<DivParams>;
extern template class BinaryOp<MaxParams>;
extern template class BinaryOp<MinParams>;
extern template class BinaryOp<MulParams>;
extern template class BinaryOp<PowParams>;
extern template class BinaryOp<SubParams>;

} // namespace QND::Brannox
