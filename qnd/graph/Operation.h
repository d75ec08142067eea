#pragma once

// The executable operation as graphs, the model and the memory planner see
// it: a name, a type text, the output description known before
// preparation, an output tensor, and the steps the model drives (Init once
// per preparation, Prepare once the memory is committed, Run per
// inference). The back end derives its operations from it.

#include <string>

#include <Ondrel_Brannox.h>

#include "graph/Tensor.h"

namespace QND {

class Operation
{
public:
    Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    virtual ~Operation() = default;

    virtual const std::string& Name() const = 0;
    virtual const char* Type() const = 0;
    // Data type and layout, with the dimensions already known (0 where not).
    virtual _qnd_tensor_info GetInitOutputInfo() const = 0;
    virtual Tensor* GetOutput() = 0;
    const Tensor* GetOutput() const { return const_cast<Operation&>(*this).GetOutput(); }
    virtual void Init() = 0;
    virtual void Prepare() = 0;
    virtual void Run() = 0;
    virtual void ResetState() = 0;
};

} // namespace QND
