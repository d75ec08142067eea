#pragma once

// The state of one conversion of a graph of abstract operations into a graph
// of executable operations: the factory that makes the operations, the
// abstract graph read in node order, the compute graph being filled, and
// the place of the walk. Positions are counted from the current offset:
// node 0 is the node being converted, node 1 the one after it, and so on.
//
// Compute nodes bear the names of the abstract nodes whose outputs they
// produce, so an abstract tensor leads to its compute node through the name
// of the operation that produces it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

#include "engine/OpFactory.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"
#include "graph/Operation.h"
#include "graph/Params.h"

namespace QND {

using ComputeGraph = Graph<Operation>;
using ComputeNode = GraphNode<Operation>;
using ComputeInputs = std::vector<const ComputeNode*>;

class ConverterContext
{
public:
    ConverterContext(const OpFactory& factory, const Graph<AbstractOp>& graph, ComputeGraph& compute_graph);

    void Advance(uint64_t n)
    {
        m_offset += n;
        m_num_nodes_left -= n;
    }
    uint64_t NumNodesLeft() const { return m_num_nodes_left; }
    uint64_t NodeOffset() const { return m_offset; }

    const OpFactory& Factory() const { return m_factory; }
    const Graph<AbstractOp>& AbstractGraph() const { return m_graph; }
    ComputeGraph& Compute() const { return m_compute_graph; }

    // The abstract node at position i; past the end throws, internal error,
    // "Node <offset> + <i> is out of the range ".
    const GraphNode<AbstractOp>* GetAbstractNode(uint64_t i) const;

    // The compute node of that name, or "Operation not found: ..." when
    // there is none yet.
    const ComputeNode* GetComputeNode(const std::string& name) const;
    // The compute node that stands for the abstract operation producing the
    // tensor. A null tensor, or one that no abstract operation produces, is
    // an internal error.
    const ComputeNode* GetComputeNode(const Tensor* tensor) const;

    // Node 0's (or the node's) record as an X; another kind throws
    // "Requested params for ...".
    template <class X>
    const X& GetAbstractParams() const
    {
        return GetAbstractNode(0)->op->GetParams<X>();
    }
    template <class X>
    static const X& GetAbstractParams(const GraphNode<AbstractOp>* node)
    {
        return node->op->GetParams<X>();
    }

    // Points the tensor field at the output of the compute node that stands
    // for its producer, and appends that node to the input list.
    void Rewire(const Tensor*& field, ComputeInputs& inputs) const;

    // A new compute node made by the factory from the record, on the GPU or
    // the host, reading the given nodes.
    template <class X>
        requires kHasFactoryKey<X>
    const ComputeNode* AddComputeNode(ComputeInputs inputs, const X& params, bool cpu) const
    {
        return m_compute_graph.AddNode(std::move(inputs), m_factory.CreateOp(params, cpu));
    }
    // A custom operation made by the factory's creator of the type's code.
    const ComputeNode* AddComputeNode(ComputeInputs inputs, const CustomParams& params, _qnd_op_type type) const
    {
        return m_compute_graph.AddNode(std::move(inputs), m_factory.CreateCustomOp(params, type));
    }

private:
    const OpFactory& m_factory;
    const Graph<AbstractOp>& m_graph;
    ComputeGraph& m_compute_graph;
    uint64_t m_offset = 0;
    uint64_t m_num_nodes_left = 0;
};

// A constant compute node (GPU) without inputs: layout Scalar, no
// dimensions, the one value encoded in the data type.
const ComputeNode* CreateScalarNode(const ConverterContext& context, const std::string& name, _qnd_dtype dtype,
                                    float value);

// The type's name as the op-type printer writes it, or its code when it has
// no name, so that a message about it cannot fail itself.
std::string PrintableOpType(_qnd_op_type type);

// Whether the abstract node's output has the Scalar layout.
bool IsScalar(const GraphNode<AbstractOp>* node);

// Whether the node's input at that place exists and is the named node:
// pattern checks compare names, never addresses.
bool IsInputNamed(const GraphNode<AbstractOp>* node, size_t place, const std::string& name);

// The value of a constant that holds exactly one element, read as a float
// (float32 or float16; any other data type throws "Unsupported dtype: ").
// Empty when the constant has more than one element or fewer bytes than one
// item: such a constant is never read as a scalar.
std::optional<float> GetSingleFloat(const ConstParams& constant);

} // namespace QND
