#pragma once

namespace QND {

// The common root of every tensor of the library: the graph-side tensors
// (AbstractTensor) and the engine's. Code holding a Tensor pointer tells the
// kinds apart by a run-time type test.
class Tensor
{
public:
    Tensor() = default;
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;
    virtual ~Tensor() = default;
};

} // namespace QND
