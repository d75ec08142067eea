#pragma once

// Joining two networks into one graph.

#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND {

// A new graph: copies of the head graph's operations followed by copies of
// the tail graph's, where the tail's operation named `tail_input` is not
// copied and the head's last operation takes its place. Both graphs are
// read, not changed.
Graph<AbstractOp> ConnectGraphs(Graph<AbstractOp>& head_graph, Graph<AbstractOp>& tail_graph, const char* tail_input);

} // namespace QND
