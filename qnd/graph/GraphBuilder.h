#pragma once

// The one door through which operations enter a graph of abstract
// operations, for hosts (qndCreateOperation) and model importers alike.

#include <Ondrel_Brannox.h>

#include "graph/GraphUtils.h"

namespace QND {

// Builds the descriptor's operation with the builder of its op type (or,
// for a registered custom type, CreateCustomOp) and adds it to the graph,
// which owns it. A code with neither throws QND_ERROR_BAD_PARAMETER
// "Unsupported operation type: " + its name, or "Unknown(<code>)" for a
// code without one. A failure leaves the graph as it was.
AbstractOp* CreateOperation(AbstractGraph& graph, const _qnd_op_desc& desc);

} // namespace QND
