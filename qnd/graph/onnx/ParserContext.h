#pragma once

// The state of one ONNX import, through which every operator parser reads
// its node and adds its operations: the cursor over the model's nodes, the
// attribute and input look-ups, and the forwarding map that lets a parser
// stand a later operation in for an earlier one's output.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/GraphUtils.h"
#include "onnx/onnx.pb.h"

namespace QND::ONNXGraph {

using Node = GraphNode<AbstractOp>;

// One operator-set import of the model.
struct OpsetId
{
    std::string domain;
    int64_t version = 0;
};

// What is kept of the model header; it is only logged.
struct ModelInfo
{
    int64_t ir_version = 0;
    std::vector<OpsetId> opsets;
    std::string producer_name;
    std::string producer_version;
    std::string domain;
    int64_t model_version = 0;
};

class ParserContext
{
public:
    // Borrows the model and the graph for the import; records the model
    // information and logs it (INFO) when logging is on.
    ParserContext(const onnx::ModelProto& model, Graph<AbstractOp>& graph);
    ParserContext(const ParserContext&) = delete;
    ParserContext& operator=(const ParserContext&) = delete;

    const onnx::GraphProto& OnnxGraph() const { return m_onnx_graph; }
    Graph<AbstractOp>& GetGraph() { return m_graph; }
    const ModelInfo& GetModelInfo() const { return m_model_info; }

    _qnd_data_layout InputLayout() const { return m_input_layout; }
    void SetInputLayout(_qnd_data_layout layout) { m_input_layout = layout; }

    // Moves the cursor n nodes on.
    void Advance(int n);
    int NumOnnxNodesLeft() const { return m_nodes_left; }

    // Node positions are relative to the cursor: 0 is the current node. A
    // position outside the node list throws, internal error.
    const onnx::NodeProto& OnnxNode(int i = 0) const;
    const std::string& OnnxNodeOpType(int i = 0) const { return OnnxNode(i).op_type(); }
    std::vector<std::string> OnnxNodeInputsName(int i = 0) const { return GetOnnxNodeInputsName(OnnxNode(i)); }
    std::vector<std::string> GetInputNames(int i = 0) const { return OnnxNodeInputsName(i); }
    static std::vector<std::string> GetOnnxNodeInputsName(const onnx::NodeProto& node);
    // One input name; an input index outside the node's list throws.
    const std::string& GetInputName(int input, int i = 0) const;

    // The node's single output name, or its "name" field when it has no
    // output; two or more outputs throw QND_ERROR_UNSUPPORTED.
    std::string OnnxNodeName(int i = 0) const;

    // The first attribute of exactly that name, or null.
    static const onnx::AttributeProto* AttrOpt(const onnx::NodeProto& node, const std::string& name);
    const onnx::AttributeProto* AttrOpt(const std::string& name, int i = 0) const;
    // The same; a missing attribute throws "Attribute not found: " + name.
    static const onnx::AttributeProto& Attr(const onnx::NodeProto& node, const std::string& name);
    const onnx::AttributeProto& Attr(const std::string& name, int i = 0) const;

    // Builds the descriptor's operation into the graph and registers its
    // node for input resolution.
    const Node* CreateOperation(const _qnd_op_desc& desc);

    // The graph nodes of the names (all inputs of the current node when
    // `names` is empty), each through the forwarding map. A count of 0 or
    // more must match the number of names; -1 takes any number.
    std::vector<const Node*> GetInputs(int count, std::vector<std::string> names = {}) const;

    // The current node's input names that name graph initializers.
    std::unordered_set<std::string> GetInitializerNames() const;
    // The first initializer of that name in file order, or null.
    const onnx::TensorProto* FindInitializer(const std::string& name) const;
    // The position of that initializer in the graph's list, or -1.
    int64_t InitializerIndex(const std::string& name) const;

    // Later consumers of `from`'s output are wired to `to` instead.
    void ForwardNode(const Node* from, const Node* to);

    // The number of axes the model gives the node's output. Graph inputs of
    // fewer axes than the model's input layout hold their sizes in its
    // first slots; that rank is kept for them, carried through element-wise
    // operations, and set by parsers that know the rank they produce. An
    // operation of another kind on such a value leaves its own rank
    // unknown, and asking for it then throws QND_ERROR_UNSUPPORTED. Every
    // other node has the rank of its layout.
    uint64_t Rank(const Node* node) const;
    void SetRank(const Node* node, uint64_t rank);

private:
    void ParseModelInfo(const onnx::ModelProto& model);

    const onnx::GraphProto& m_onnx_graph;
    _qnd_data_layout m_input_layout = QND_LAYOUT_NCHW;
    Graph<AbstractOp>& m_graph;
    int m_position = 0;
    int m_nodes_left = 0;
    std::unordered_map<const Node*, const Node*> m_forwarding;
    // Ranks that differ from the layout's, -1 for an unknown one.
    std::unordered_map<const Node*, int64_t> m_ranks;
    ModelInfo m_model_info;
    // Initializer positions by name (the first of each name), so that the
    // per-node look-ups do not scan the whole list.
    std::unordered_map<std::string, int64_t> m_initializers;
};

// The operation handle that descriptors carry for the node.
inline _qnd_op* GetOp(const Node* node)
{
    return MakeHandle(node->op.get());
}

} // namespace QND::ONNXGraph
