#pragma once

// The record of a graph-output operation: the name and initial data type of
// the node whose result is delivered, the layout the caller asked for (0:
// the delivered tensor's own) and that node's output tensor.

#include "graph/BasicParams.h"

namespace QND {

struct OutputParams : UnaryOpParams
{
    static constexpr const char* kType = "Output";
};

} // namespace QND
