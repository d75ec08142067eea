#include "engine/ConstNodes.h"

#include <algorithm>
#include <string_view>

#include "graph/VisitGraph.h"

namespace QND {

ConstNodes GetConstNodes(const Graph<Operation>& graph)
{
    ConstNodes nodes;
    VisitGraph(graph, [&](const GraphNode<Operation>& node) {
        const std::string_view type = node.op->Type();
        const bool is_const = type == "Const" || type == "Shape" ||
                              (type != "Output" && !node.inputs.empty() &&
                               std::all_of(node.inputs.begin(), node.inputs.end(),
                                           [&](const GraphNode<Operation>* input) { return nodes.count(input) != 0; }));
        if (is_const)
            nodes.insert(&node);
    });
    return nodes;
}

} // namespace QND
