#pragma once

// The one walk over an executable graph that the back end's passes use:
// every node in the node order, and every failure labelled with the node
// it happened at.

#include <exception>

#include "common/Exception.h"
#include "graph/Graph.h"

namespace QND {

// Calls `visitor` with each node, first to last. The first failure of any
// kind stops the walk and is replaced by an internal error reading
// "name:Type: message"; the failure's own status is not kept. The visitor
// must not add or remove nodes.
template <class T, class Visitor>
void VisitGraph(const Graph<T>& graph, Visitor&& visitor)
{
    for (GraphNode<T>* node : graph.GetNodes()) {
        try {
            visitor(*node);
        } catch (const std::exception& error) {
            throw Exception() << *node << ": " << error.what();
        }
    }
}

} // namespace QND
