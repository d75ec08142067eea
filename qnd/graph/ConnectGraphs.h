#pragma once

// Joining two networks into one graph.

#include <memory>

#include "graph/GraphUtils.h"

namespace QND {

// A new graph: copies of the head graph's operations followed by copies of
// the tail graph's, where the tail's operation named `tail_input` is not
// copied and the head's last copied operation takes its place (its node is
// filed under G/tail_input). Operations of types without a copier (Assign,
// Fill, Variable) are left out. Both graphs are only read; the result shares
// nothing with them. Throws, internal error, "Graph is empty" when no head
// operation was copied; a tail input name that matches nothing leaves the
// two copies side by side.
std::unique_ptr<AbstractGraph> ConnectGraphs(AbstractGraph& head_graph, AbstractGraph& tail_graph,
                                             const char* tail_input);

} // namespace QND
