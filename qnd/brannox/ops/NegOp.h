#pragma once

// Negation: the input copied into the output, then scaled in place by -1
// held in the input's data type (0xBC00 for half).

#include <array>
#include <memory>

#include "brannox/Operation.h"
#include "graph/Params.h"

namespace QND::Brannox {

using NegOpBase = OperationWithParams<NegParams>;

class NegOp : public NegOpBase
{
public:
    NegOp(NegParams params, std::shared_ptr<Env> env);

    // Float16 and float32 only: "Unsupported dtype: <type>" otherwise.
    void Init() override;
    void Run() override;

    // The four bytes handed to the scaling call.
    const std::array<unsigned char, 4>& Alpha() const { return m_alpha; }

private:
    std::array<unsigned char, 4> m_alpha{};
};

} // namespace QND::Brannox
