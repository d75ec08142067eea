#pragma once

// Bias addition over NCHW: the input copied into the output, then the
// primitives layer adds bias c to every element of channel c in place.

#include <memory>

#include "brannox/Operation.h"
#include "brannox/bnx/TensorDesc.h"
#include "graph/OwnParams.h"

namespace QND::Brannox {

using BiasAddOpBase = OperationWithParams<BiasAddParams>;

class BiasAddOp : public BiasAddOpBase
{
public:
    BiasAddOp(BiasAddParams params, std::shared_ptr<Env> env);

    // An NCHW input and a C bias of its channel count and data type; the
    // checks come before anything changes.
    void Init() override;
    void Run() override;

    // The bias as a (1, C, 1, 1) tensor.
    const Bnx::TensorDesc& BiasDescriptor() const { return m_bias_tensor_desc; }

private:
    Bnx::TensorDesc m_bias_tensor_desc;
};

} // namespace QND::Brannox
