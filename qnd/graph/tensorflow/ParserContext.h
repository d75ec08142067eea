#pragma once

// The state of one TensorFlow graph import, through which every translator
// reads its node and adds its operations: the cursor over the GraphDef's
// nodes, attribute and input look-ups, and the forwarding map that lets a
// translator stand a later operation in for an earlier node's output.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/GraphUtils.h"
#include "tensorflow_graph.pb.h"

namespace QND::TFGraph {

using Node = GraphNode<AbstractOp>;

class ParserContext
{
public:
    // Borrows the graph description and the graph for the import.
    ParserContext(const tensorflow::GraphDef& graph_def, Graph<AbstractOp>& graph);
    // A context over the same description and graph whose cursor stands
    // `offset` nodes after the parent's, with a forwarding map of its own.
    ParserContext(ParserContext& parent, int offset);
    ParserContext(const ParserContext&) = delete;
    ParserContext& operator=(const ParserContext&) = delete;

    Graph<AbstractOp>& GetGraph() { return m_graph; }
    const tensorflow::GraphDef& GraphDef() const { return m_graph_def; }

    const std::string& NodeName() const { return Node(0).name(); }
    const std::string& NodeOpType() const { return Node(0).op(); }
    // The node k places after the cursor; a position outside the node list
    // throws, internal error.
    const tensorflow::NodeDef& Node(int k) const;

    int NumNodesLeft() const { return m_nodes_left; }
    void Advance(int n);

    // The current node's attribute of that name, or null.
    const tensorflow::AttrValue* AttrOpt(const std::string& name) const;
    // The same; a missing attribute throws "Attribute not found: " + name.
    const tensorflow::AttrValue& Attr(const std::string& name) const;
    // The data type held by the required attribute.
    _qnd_dtype GetDType(const std::string& name) const;

    // The input names of the node k places ahead, verbatim; their count
    // must be n, else "Expected n inputs, got m: a, b, ...".
    std::vector<std::string> GetInputNames(int n, int k = 0) const;
    // The graph nodes feeding the current node, through the forwarding map.
    std::vector<const GraphNode<AbstractOp>*> GetInputs(int n) const;

    // Builds the descriptor's operation into the graph and registers its
    // node for input resolution.
    const GraphNode<AbstractOp>* CreateOperation(const _qnd_op_desc& desc);
    // Later consumers of `from` are wired to `to`.
    void ForwardNode(const GraphNode<AbstractOp>* from, const GraphNode<AbstractOp>* to);

    // Removes a constant that a translator has read as parameters, when
    // nothing else uses it: no operation in the graph consumes it and no
    // node of the description other than the current one names it. The
    // node must be in the graph.
    void RemoveConstantIfUnused(const GraphNode<AbstractOp>* node);

    // Takes `bytes` from the import's allowance for constants spelled
    // compactly (one value repeated over the tensor): such a constant costs
    // memory the file does not hold, so their sum is bounded. Exceeding it
    // throws QND_ERROR_BAD_SHAPE.
    void ChargeExpandedBytes(const std::string& name, uint64_t bytes);

    // The bound of ChargeExpandedBytes over one import.
    static constexpr uint64_t kMaxExpandedBytes = uint64_t(256) << 20;

private:
    // How often each name is listed as an input across the description;
    // counted on first use.
    const std::unordered_map<std::string, uint64_t>& InputReferences();

    const tensorflow::GraphDef& m_graph_def;
    Graph<AbstractOp>& m_graph;
    int m_position = 0;
    int m_nodes_left = 0;
    std::unordered_map<const GraphNode<AbstractOp>*, const GraphNode<AbstractOp>*> m_forwarding;
    std::unordered_map<std::string, uint64_t> m_input_references;
    bool m_references_counted = false;
    uint64_t m_expanded_bytes = 0;
};

// The operation handle that descriptors carry for the node.
inline _qnd_op* GetOp(const GraphNode<AbstractOp>* node)
{
    return MakeHandle(node->op.get());
}

} // namespace QND::TFGraph
