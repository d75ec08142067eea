#pragma once

// Identity and flatten cost nothing on the device: the output is the
// input's buffer object, kept in the memory plan while the output is still
// to be read. Int32 host values are copied.

#include <memory>

#include "brannox/Operation.h"
#include "graph/Params.h"

namespace QND::Brannox {

using IdentityOpBase = OperationWithParams<IdentityParams>;

class IdentityOp : public IdentityOpBase
{
public:
    IdentityOp(IdentityParams params, std::shared_ptr<Env> env);
    void Init() override;
};

using FlattenOpBase = OperationWithParams<FlattenParams>;

// The input seen as NC (batch, items / batch); layouts without a batch axis
// fail.
class FlattenOp : public FlattenOpBase
{
public:
    FlattenOp(FlattenParams params, std::shared_ptr<Env> env);
    void Init() override;
};

} // namespace QND::Brannox
