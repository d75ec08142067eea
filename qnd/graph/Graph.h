#pragma once

// The operation graph over abstract operations (what the builder fills) or
// executable operations (what a model runs). Nodes are kept in the order of
// addition, which is the order of conversion and running; nothing sorts
// them. Every named node is found by its operation's name and has a list of
// the nodes that consume it. Nodes never move while in the graph, so plain
// node pointers stay valid until the node is removed or the graph dies.

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/Exception.h"
#include "graph/AbstractOp.h"
#include "graph/Operation.h"

namespace QND {

template <class T>
struct GraphNode
{
    GraphNode() = default;
    GraphNode(GraphNode&& other) noexcept
        : inputs(std::move(other.inputs))
        , op(std::move(other.op))
        , state(other.state)
    {
    }
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    // The address of the operation's output tensor.
    const Tensor* GetOutput() const { return op->GetOutput(); }

    // The nodes whose outputs the operation takes, in operand order; a node
    // may appear more than once. Not owned.
    std::vector<const GraphNode*> inputs;
    std::unique_ptr<T> op;
    // Progress of an executable node through model preparation; 0 otherwise.
    uint32_t state = 0;
};

// "name:Type", the type as the operation names it.
template <class T>
std::ostream& operator<<(std::ostream& stream, const GraphNode<T>& node)
{
    stream << node.op->Name() << ":";
    return stream << node.op->Type();
}

namespace Details {

// The tail of every failed look-up of a node.
inline constexpr char kNodeNotFoundHint[] = ". Ensure the graph is valid and topologically sorted";

} // namespace Details

template <class T>
class Graph
{
public:
    using Node = GraphNode<T>;

    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    // Moving keeps every node where it is (the containers hand their
    // elements over), so node pointers stay valid in the new graph.
    Graph(Graph&&) noexcept = default;
    Graph& operator=(Graph&&) noexcept = default;

    // Stores a node holding the operation and returns it. The abstract graph
    // first refuses an operation without a data type, or without a layout
    // unless it is a Squeeze or Unsqueeze; both graphs refuse a name already
    // in the graph. A refused operation is destroyed and the graph is left
    // unchanged.
    const Node* AddNode(std::vector<const Node*> inputs, std::unique_ptr<T> op)
    {
        Node local;
        local.inputs = std::move(inputs);
        local.op = std::move(op);
        if constexpr (std::is_same_v<T, AbstractOp>) {
            if (local.op->DataType() == 0)
                throw Exception() << "Unspecified operation output data type";
            const _qnd_op_type type = local.op->Type();
            if (local.op->GetBasicParams().layout == 0 && type != QND_OP_SQUEEZE && type != QND_OP_UNSQUEEZE)
                throw Exception() << "Unspecified operation output layout";
        }
        const std::string& name = local.op->Name();
        if (auto found = m_named_nodes.find(name); found != m_named_nodes.end())
            throw Exception() << "Operation is already in graph: " << local << ", prev: " << found->second;

        // Make room everywhere first: once the node is in the map, only its
        // own consumer list can still fail to be made, and that is undone.
        GrowFor(m_nodes, 1);
        for (const Node* input : local.inputs)
            GrowFor(m_node_outputs[input->op->Name()], local.inputs.size());
        auto stored = m_named_nodes.emplace(name, std::move(local)).first;
        Node* node = &stored->second;
        try {
            m_node_outputs.emplace(stored->first, std::vector<Node*>());
        } catch (...) {
            m_named_nodes.erase(stored);
            throw;
        }
        m_nodes.push_back(node);
        for (const Node* input : node->inputs)
            m_node_outputs.find(input->op->Name())->second.push_back(node);
        return node;
    }

    // Removes a node of this graph and destroys its operation. Other nodes'
    // lists are not edited: the caller removes only a node without inputs
    // that nothing consumes any more. A node that is not in the graph throws,
    // internal error, and changes nothing.
    void RemoveNode(const Node* node)
    {
        auto found = node && node->op ? m_named_nodes.find(node->op->Name()) : m_named_nodes.end();
        if (found == m_named_nodes.end() || &found->second != node) {
            auto error = Exception() << "Operation not found: ";
            if (node && node->op)
                throw std::move(error) << node->op->Name() << Details::kNodeNotFoundHint;
            throw std::move(error) << "NULL" << Details::kNodeNotFoundHint;
        }
        std::erase(m_nodes, node);
        m_node_outputs.erase(found->first);
        m_named_nodes.erase(found);
    }

    // The node at that place in the order of addition.
    const Node* GetNode(uint64_t index) const
    {
        if (index >= m_nodes.size())
            throw Exception() << "Operation not found: " << index << Details::kNodeNotFoundHint;
        return m_nodes[index];
    }

    // The node of that name.
    const Node* GetNode(const std::string& name) const
    {
        auto found = m_named_nodes.find(name);
        if (found == m_named_nodes.end())
            throw Exception() << "Operation not found: " << name << Details::kNodeNotFoundHint;
        return &found->second;
    }

    bool DoesNodeExist(const std::string& name) const { return m_named_nodes.count(name) != 0; }

    // Files a node of this graph under another key. The node stays where it
    // is (address, place in the order, inputs, consumers, operation and the
    // operation's name), so every pointer to it stays valid. A node whose
    // operation's name is not its key here throws "Operation not found: "
    // with the node's address; a key another node holds throws "Operation is
    // already in graph: " and changes nothing, so neither node is lost.
    void RenameNode(const Node* node, const std::string& name)
    {
        auto found = node && node->op ? m_named_nodes.find(node->op->Name()) : m_named_nodes.end();
        if (found == m_named_nodes.end() || &found->second != node)
            throw Exception() << "Operation not found: " << node;
        if (found->first == name)
            return;
        if (auto taken = m_named_nodes.find(name); taken != m_named_nodes.end())
            throw Exception() << "Operation is already in graph: " << name << ", prev: " << taken->second;
        // The size is the same after the swap of keys, so putting the entry
        // back never rehashes and cannot fail.
        auto entry = m_named_nodes.extract(found);
        entry.key() = name;
        m_named_nodes.insert(std::move(entry));
    }

    // Every node in the order of addition.
    const std::vector<Node*>& GetNodes() const { return m_nodes; }

    // Records that the result the name `from` stands for is the output of
    // the node named `to`: an importer that builds one operator of a model
    // from several nodes names the first by the operator and forwards its
    // readers to the last, and a host asking for the operator's output by
    // that name must get the last node's.
    void ForwardName(const std::string& from, const std::string& to) { m_forwarded_names[from] = to; }

    // The name of the node holding the result `name` stands for: the end of
    // its forward chain, or `name` itself.
    const std::string& ResolveName(const std::string& name) const
    {
        const std::string* current = &name;
        // A chain visits each entry at most once.
        for (size_t steps = 0; steps < m_forwarded_names.size(); ++steps) {
            const auto found = m_forwarded_names.find(*current);
            if (found == m_forwarded_names.end())
                break;
            current = &found->second;
        }
        return *current;
    }

    const std::unordered_map<std::string, std::string>& ForwardedNames() const { return m_forwarded_names; }

    // Appends a node that has no name entry and is nobody's consumer: the
    // inputs' consumer lists stay as they were, and the node is found only
    // through the node order. Returns its address, stable until removal.
    Node* AddAnonymousNode(std::vector<const Node*> inputs, std::unique_ptr<T> op)
    {
        Node local;
        local.inputs = std::move(inputs);
        local.op = std::move(op);
        GrowFor(m_nodes, 1);
        Node* node = &m_anonymous_nodes.emplace_back(std::move(local));
        m_nodes.push_back(node);
        return node;
    }

    // Takes every node the predicate accepts out of the node order, keeping
    // the others' relative order; the nodes themselves, their name and
    // consumer entries and the anonymous list are left alone.
    template <class Predicate>
    void RemoveIf(Predicate&& predicate)
    {
        std::erase_if(m_nodes, [&](Node* node) { return bool(predicate(node)); });
    }

    // Removes and destroys every anonymous node. They are told from named
    // nodes by address: an output operation bears the name of the node it
    // reads.
    void RemoveAnonymousNodes()
    {
        if (m_anonymous_nodes.empty())
            return;
        std::unordered_set<const Node*> anonymous;
        for (const Node& node : m_anonymous_nodes)
            anonymous.insert(&node);
        RemoveIf([&](const Node* node) { return anonymous.count(node) != 0; });
        m_anonymous_nodes.clear();
    }

    // The nodes that take the named node as an input, in order of addition.
    const std::vector<Node*>& GetNodeOutputs(const std::string& name) const
    {
        auto found = m_node_outputs.find(name);
        if (found == m_node_outputs.end())
            throw Exception() << "Operation not found: " << name << Details::kNodeNotFoundHint;
        return found->second;
    }

private:
    // Room for `count` more entries, growing geometrically.
    template <class Vector>
    static void GrowFor(Vector& vector, size_t count)
    {
        if (vector.capacity() - vector.size() < count)
            vector.reserve(std::max(vector.capacity() * 2, vector.size() + count));
    }

    // Destroyed in reverse: the order, the anonymous nodes, the consumer
    // lists, then the named nodes with their operations.
    std::unordered_map<std::string, Node> m_named_nodes;
    std::unordered_map<std::string, std::vector<Node*>> m_node_outputs;
    // Nodes without a name entry; only the executable graph's own
    // operations fill and empty it.
    std::list<Node> m_anonymous_nodes;
    std::vector<Node*> m_nodes;
    std::unordered_map<std::string, std::string> m_forwarded_names;
};

// The output data type and layout stored in the node's operation's record.
inline _qnd_dtype GetDType(const GraphNode<AbstractOp>* node)
{
    return node->op->GetBasicParams().dtype;
}

inline _qnd_data_layout GetLayout(const GraphNode<AbstractOp>* node)
{
    return node->op->GetBasicParams().layout;
}

extern template class Graph<AbstractOp>;
extern template class Graph<Operation>;

} // namespace QND
