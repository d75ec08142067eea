#pragma once

// The executable operation as the operation graph sees it: a name, a type
// text and an output tensor. The back end derives its operations from it.

#include <string>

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
    virtual const Tensor* GetOutput() const = 0;
};

} // namespace QND
