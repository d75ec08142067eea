#pragma once

// A constant of the graph as a device tensor: its items reordered on the
// host into the device layout (kept as the output's host data), uploaded
// into a buffer of its own at every preparation. Int32 constants (shapes,
// axes) stay on the host only.

#include <memory>

#include "brannox/Operation.h"
#include "graph/OwnParams.h"

namespace QND::Brannox {

using ConstOpBase = OperationWithParams<ConstParams>;

class ConstOp : public ConstOpBase
{
public:
    ConstOp(ConstParams params, std::shared_ptr<Env> env);

    // The record's data must be exactly its description's bytes:
    // "Shape does not match data: shape: (d0, d1, ...), data size: n".
    void Init() override;
    void Prepare() override;
};

} // namespace QND::Brannox
