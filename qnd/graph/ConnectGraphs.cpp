// The graph connector.

#include "graph/ConnectGraphs.h"

#include <string>
#include <unordered_map>

#include "graph/GraphRegister.h"
#include "graph/OpCopiers.h"

namespace QND {

namespace {

// Built on the first join (a concurrent first join waits; a failure leaves
// it unbuilt for the next one), read-only afterwards.
const std::unordered_map<_qnd_op_type, Copier>& Copiers()
{
    static const std::unordered_map<_qnd_op_type, Copier> kCopiers(CopierTable().begin(), CopierTable().end());
    return kCopiers;
}

// Copies one node if its type has a copier or is a registered custom type,
// and records the copy; other nodes are left out without a word.
void CopyNode(AbstractGraph& result, const AbstractNode* node, CopyMap& map)
{
    const auto& copiers = Copiers();
    const AbstractOp* op = node->op.get();
    Copier copier = nullptr;
    if (auto found = copiers.find(op->Type()); found != copiers.end())
        copier = found->second;
    else if (IsRegisteredGraphOp(op->Type()))
        copier = &CopyOp<CustomParams>;
    else
        return;
    copier(result, node, &map);
    map.Add(op, GetLastNode(result));
}

} // namespace

std::unique_ptr<AbstractGraph> ConnectGraphs(AbstractGraph& head_graph, AbstractGraph& tail_graph,
                                             const char* tail_input)
{
    auto result = std::make_unique<AbstractGraph>();
    const std::string tail_name = tail_input;
    CopyMap map;

    for (const AbstractNode* node : head_graph.GetNodes())
        CopyNode(*result, node, map);
    const AbstractNode* last = GetLastNode(*result);

    for (const AbstractNode* node : tail_graph.GetNodes()) {
        if (node->op->Name() == tail_name) {
            // Its consumers find the head's output through the map, so no
            // node of the head can stand in for it by having a like name.
            result->RenameNode(last, CopyName(*result, tail_name));
            map.Add(node->op.get(), last);
            continue;
        }
        CopyNode(*result, node, map);
    }
    return result;
}

} // namespace QND
