#pragma once

// Reshape: a new description for the input's items, computed on the host
// from the shape values; the output names the input's buffer, so nothing
// is launched or copied.

#include <memory>

#include "brannox/Operation.h"
#include "graph/Params.h"

namespace QND::Brannox {

using ReshapeOpBase = OperationWithParams<ReshapeParams>;

class ReshapeOp : public ReshapeOpBase
{
public:
    ReshapeOp(ReshapeParams params, std::shared_ptr<Env> env);

    void Init() override;
    void Run() override {}
};

} // namespace QND::Brannox
