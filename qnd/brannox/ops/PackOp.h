#pragma once

// Stacking of one-dimensional int32 host tensors (shape values) along axis
// 0, done entirely at preparation; the values stay on the host.

#include <memory>

#include "brannox/Operation.h"
#include "graph/OwnParams.h"

namespace QND::Brannox {

using PackOpBase = OperationWithParams<StackParams>;

class PackOp : public PackOpBase
{
public:
    PackOp(StackParams params, std::shared_ptr<Env> env);
    void Init() override;
};

} // namespace QND::Brannox
