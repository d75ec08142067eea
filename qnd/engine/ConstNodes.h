#pragma once

// The part of an executable graph whose results do not depend on the data
// fed at inference: computed once at preparation, skipped afterwards.

#include <unordered_set>

#include "graph/Graph.h"

namespace QND {

using ConstNodes = std::unordered_set<const GraphNode<Operation>*>;

// In node order: a "Const" node, a "Shape" node (its result is the input's
// description alone), and any node but an "Output" that has inputs, all of
// them constant. Placeholders, having no inputs, never are.
ConstNodes GetConstNodes(const Graph<Operation>& graph);

} // namespace QND
