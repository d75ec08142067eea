/*
 * Walks a GraphDef with a cursor and resolves the current node's inputs to nodes of the graph
 * being built. Translators fetch inputs and attributes at the cursor, then add operations through
 * CreateOperation, which registers each new node in the forwarding map that GetInputs reads. A
 * node must therefore be created before another one can name it as input. The cursor moves only
 * through Advance, after the translator has returned.
 */
#include "graph/tensorflow/ParserContext.h"

#include <algorithm>

#include "common/utils/ListUtils.h"
#include "graph/GraphBuilder.h"
#include "graph/tensorflow/TfImport.h"

namespace QND::TFGraph {

ParserContext::ParserContext(const tensorflow::GraphDef& graph_def, Graph<AbstractOp>& graph)
    : m_graph_def(graph_def)
    , m_graph(graph)
    , m_nodes_left(graph_def.node_size())
{
}

ParserContext::ParserContext(ParserContext& parent, int offset)
    : m_graph_def(parent.m_graph_def)
    , m_graph(parent.m_graph)
    , m_position(parent.m_position + offset)
    , m_nodes_left(parent.m_nodes_left - offset)
{
}

// Added in 64 bits, so a large k cannot overflow int before the range check.
const tensorflow::NodeDef& ParserContext::Node(int k) const
{
    const int64_t index = int64_t(m_position) + k;
    if (index < 0 || index >= m_graph_def.node_size())
        throw Exception() << "Node position out of range: " << index;
    return m_graph_def.node(static_cast<int>(index));
}

// Position and nodes left move together and their sum stays the same. The range is not checked
// here; ParseGraphDef checks the count before calling.
void ParserContext::Advance(int n)
{
    m_position += n;
    m_nodes_left -= n;
}

const tensorflow::AttrValue* ParserContext::AttrOpt(const std::string& name) const
{
    const auto& attributes = Node(0).attr();
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

const tensorflow::AttrValue& ParserContext::Attr(const std::string& name) const
{
    if (const tensorflow::AttrValue* value = AttrOpt(name))
        return *value;
    throw Exception() << "Attribute not found: " << name;
}

_qnd_dtype ParserContext::GetDType(const std::string& name) const
{
    return ToDType(Attr(name).type());
}

std::vector<std::string> ParserContext::GetInputNames(int n, int k) const
{
    const tensorflow::NodeDef& node = Node(k);
    std::vector<std::string> names(node.input().begin(), node.input().end());
    // A negative n is refused separately: clamped to 0, it would otherwise match a node without
    // inputs.
    if (names.size() != static_cast<size_t>(std::max(n, 0)) || n < 0)
        throw Exception() << "Expected " << n << " inputs, got " << uint64_t(names.size()) << ": " << Join(names);
    return names;
}

std::vector<const GraphNode<AbstractOp>*> ParserContext::GetInputs(int n) const
{
    std::vector<const GraphNode<AbstractOp>*> nodes;
    for (const std::string& name : GetInputNames(n, 0))
        nodes.push_back(m_forwarding.at(m_graph.GetNode(name)));
    return nodes;
}

const GraphNode<AbstractOp>* ParserContext::CreateOperation(const _qnd_op_desc& desc)
{
    QND::CreateOperation(m_graph, desc);
    const GraphNode<AbstractOp>* node = m_graph.GetNode(std::string(desc.name ? desc.name : ""));
    // A new node stands for itself until ForwardNode redirects it.
    m_forwarding[node] = node;
    return node;
}

// Both nodes must already be registered. The checks come before the first change, so a failed call
// leaves the map and the graph's names as they were.
void ParserContext::ForwardNode(const GraphNode<AbstractOp>* from, const GraphNode<AbstractOp>* to)
{
    auto entry = m_forwarding.find(from);
    if (entry == m_forwarding.end())
        throw Exception() << "Could not forward node: [from] " << from->op->Name() << " not found";
    if (m_forwarding.count(to) == 0)
        throw Exception() << "Could not forward node: [to] " << to->op->Name() << " not found";
    entry->second = to;
    m_graph.ForwardName(from->op->Name(), to->op->Name());
}

// Counts each listing, so a node naming the same input twice adds two. RemoveConstantIfUnused
// relies on this when it subtracts the current node's own listings.
const std::unordered_map<std::string, uint64_t>& ParserContext::InputReferences()
{
    if (!m_references_counted) {
        for (const tensorflow::NodeDef& node : m_graph_def.node())
            for (const std::string& input : node.input())
                ++m_input_references[input];
        m_references_counted = true;
    }
    return m_input_references;
}

void ParserContext::RemoveConstantIfUnused(const GraphNode<AbstractOp>* node)
{
    const std::string& name = node->op->Name();
    if (!m_graph.GetNodeOutputs(name).empty())
        return;
    const auto& current = Node(0).input();
    // Call this before the cursor moves on. If the current node names the constant twice and the
    // total is 2, it can go; a total of 3 means another node still names it.
    const auto own = static_cast<uint64_t>(std::count(current.begin(), current.end(), name));
    const auto& references = InputReferences();
    auto found = references.find(name);
    if (found != references.end() && found->second > own)
        return;
    // The map entry is keyed by the node's address, so it goes before the node does.
    m_forwarding.erase(node);
    m_graph.RemoveNode(node);
}

void ParserContext::ChargeExpandedBytes(const std::string& name, uint64_t bytes)
{
    // The running total never exceeds the limit, so the subtraction cannot wrap, whereas adding a
    // huge bytes value could. With 200 MiB charged, 56 MiB more still fits and 57 MiB is refused,
    // leaving the total unchanged.
    if (bytes > kMaxExpandedBytes - m_expanded_bytes)
        throw Exception(QND_ERROR_BAD_SHAPE)
            << "Constant " << name << " of " << bytes << " bytes repeats its values beyond the "
            << kMaxExpandedBytes << " bytes allowed for such constants in one graph";
    m_expanded_bytes += bytes;
}

} // namespace QND::TFGraph
