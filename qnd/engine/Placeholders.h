#pragma once

// The graph inputs of an executable graph: its "Placeholder" nodes in node
// order, with the descriptions their records declare.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "graph/Graph.h"
#include "graph/VisitGraph.h"

namespace QND {

using InputList = std::vector<std::pair<std::string, _qnd_tensor_info>>;

// Clears both, then enters every placeholder under its name and appends
// (name, declared description) to `inputs`, dimensions 0 where unspecified.
// A node of that type that is not a `PlaceholderT` fails (internal error)
// rather than being misused.
template <class PlaceholderT>
void GetPlaceholders(const Graph<Operation>& graph, std::unordered_map<std::string, PlaceholderT*>& placeholders,
                     InputList& inputs)
{
    placeholders.clear();
    inputs.clear();
    VisitGraph(graph, [&](GraphNode<Operation>& node) {
        if (std::string(node.op->Type()) != "Placeholder")
            return;
        auto* placeholder = dynamic_cast<PlaceholderT*>(node.op.get());
        if (!placeholder)
            throw Exception() << "Graph input of another back end";
        placeholders.emplace(placeholder->Name(), placeholder);
        inputs.emplace_back(placeholder->Name(), placeholder->GetInitOutputInfo());
    });
}

} // namespace QND
