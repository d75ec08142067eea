#pragma once

// Turns a graph of abstract operations into a graph of executable
// operations made by the back end's factory: one walk over the abstract
// nodes in their order, each step converting the node at the current place
// or a run of nodes that form a pattern. Every compute node bears the name
// of the abstract node whose output it produces, and every tensor in a
// compute record points at the output of a compute node.

#include "engine/ConverterContext.h"
#include "engine/OpFactory.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND {

// The compute graph of the abstract graph. The abstract nodes must follow
// the nodes they read. Any failure of a step throws, internal error,
// "Cannot create <name>:<type>: <reason>" for the first node of that step;
// nothing of the compute graph is kept and the abstract graph is unchanged.
ComputeGraph ConvertGraph(const Graph<AbstractOp>& graph, const OpFactory& factory);

// One step of the walk: the converter of node 0's type, or the custom
// conversion for a type the factory has a custom creator for; returns the
// number of nodes consumed (at least one).
uint64_t ConvertNode(const ConverterContext& context);

} // namespace QND
