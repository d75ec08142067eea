#pragma once

// The operations over the back end's own single-input kernels (depth to
// space, nearest and bicubic resize, softplus, strided slice) and the
// pass-through transpose. Each kernel is a 1-D launch over one tensor's
// items; Run enqueues it on the input's and the output's buffers.

#include <memory>

#include "brannox/Operation.h"
#include "brannox/ops/KernelOp.h"
#include "brannox/cpu_ops/InitSliceOp.h"
#include "graph/Params.h"

namespace QND::Brannox {

// The part every kernel operation shares: the launcher and its Run.
template <class P>
class OwnKernelOp : public OperationWithParams<P>
{
public:
    OwnKernelOp(P params, std::shared_ptr<Env> env)
        : OperationWithParams<P>(std::move(params), std::move(env))
    {
    }

    void Run() override
    {
        if (!m_kernel)
            throw Exception() << "Operation is not initialized: " << this->Name();
        m_kernel->Run(GetImpl(this->m_params.input)->GetBuffer(), this->m_output.GetBuffer());
    }

    const KernelOp* Kernel() const { return m_kernel.get(); }

protected:
    std::unique_ptr<KernelOp> m_kernel;
};

class DepthToSpaceOp : public OwnKernelOp<DepthToSpaceParams>
{
public:
    using OwnKernelOp::OwnKernelOp;
    // A block of 0 or one whose square does not divide the channels fails.
    void Init() override;
};

// Nearest-neighbour (true) or bicubic (false) resampling to the size the
// size tensor holds: two values (height, width), or four in the output
// layout's order. Fewer than two values, or a size not above 0, fails.
template <class P, bool kNearest>
class ResizeOp : public OwnKernelOp<P>
{
public:
    using OwnKernelOp<P>::OwnKernelOp;
    void Init() override;
};
using ResizeNearestOp = ResizeOp<ResizeNearestParams, true>;
using ResizeBicubicOp = ResizeOp<ResizeBicubicParams, false>;
extern template class ResizeOp<ResizeNearestParams, true>;
extern template class ResizeOp<ResizeBicubicParams, false>;

class SoftplusOp : public OwnKernelOp<SoftplusParams>
{
public:
    using OwnKernelOp::OwnKernelOp;
    void Init() override;
};

// Bounds resolved in Init; the kernel, which needs the committed strides,
// is built in Prepare.
class SliceOp : public OwnKernelOp<SliceParams>
{
public:
    using OwnKernelOp::OwnKernelOp;
    void Init() override;
    void Prepare() override;
    const SliceInfo<int>& Bounds() const { return m_slice; }

private:
    SliceInfo<int> m_slice;
};

// The input under the same description and buffer; nothing runs.
using TransposeOpBase = OperationWithParams<TransposeParams>;

class TransposeOp : public TransposeOpBase
{
public:
    TransposeOp(TransposeParams params, std::shared_ptr<Env> env);
    void Init() override;
};

} // namespace QND::Brannox
