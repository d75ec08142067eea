#pragma once

// Listing the operations of a graph of abstract operations and reading a
// descriptor back from one of them. A descriptor read back is a view into
// the graph: its name, a constant's data and its operation handles point at
// what the graph holds and stay valid while the graph holds the operation.

#include <cstdint>

#include <Ondrel_Brannox.h>

#include "graph/GraphUtils.h"

namespace QND {

uint64_t GetNumOperations(const AbstractGraph& graph);

// One handle per node, in the order of addition, into `ops`, which has room
// for GetNumOperations(graph) handles.
void GetOperations(const AbstractGraph& graph, _qnd_op** ops);

// Clears the whole descriptor, sets its op type and name, then fills the
// record of an Add, Div, Assign, Const, Placeholder or Variable. Any other
// type throws QND_ERROR_UNSUPPORTED "Cannot get description for operation:
// name:Type" and leaves the descriptor cleared but for type and name.
void GetOperationDesc(const AbstractOp& op, _qnd_op_desc& desc);

} // namespace QND
