#include "graph/onnx/ParserContext.h"

#include <algorithm>
#include <utility>

#include "common/Exception.h"
#include "common/LogStream.h"
#include "common/utils/ListUtils.h"
#include "common/utils/layout_utils.h"
#include "graph/GraphBuilder.h"
#include "graph/onnx/AttributeTable.h"

namespace QND::ONNXGraph {

ParserContext::ParserContext(const onnx::ModelProto& model, Graph<AbstractOp>& graph)
    : m_onnx_graph(model.graph())
    , m_graph(graph)
    , m_nodes_left(m_onnx_graph.node_size())
{
    m_initializers.reserve(static_cast<size_t>(m_onnx_graph.initializer_size()));
    for (int i = 0; i < m_onnx_graph.initializer_size(); ++i)
        m_initializers.emplace(m_onnx_graph.initializer(i).name(), i);
    ParseModelInfo(model);
}

void ParserContext::ParseModelInfo(const onnx::ModelProto& model)
{
    m_model_info.domain = model.domain();
    m_model_info.ir_version = model.ir_version();
    m_model_info.producer_name = model.producer_name();
    m_model_info.producer_version = model.producer_version();
    m_model_info.model_version = model.model_version();
    m_model_info.opsets.reserve(static_cast<size_t>(model.opset_import_size()));
    for (const onnx::OperatorSetIdProto& opset : model.opset_import())
        m_model_info.opsets.push_back({opset.domain(), opset.version()});

    if (!LogStream::IsEnabled())
        return;
    const ModelInfo& info = m_model_info;
    LogStream(LogLevel::Info) << "Model info: \n domain: " << info.domain << "\n"
                              << " ir_version: " << info.ir_version << "\n"
                              << " producer_name: " << info.producer_name << "\n"
                              << " producer_version: " << info.producer_version << "\n"
                              << " version: " << info.model_version << "\n"
                              << Join(info.opsets, "", [](std::ostream& stream, const OpsetId& opset) {
                                     stream << " opset domain: " << opset.domain << "opset version" << opset.version
                                            << "\n";
                                 });
}

void ParserContext::Advance(int n)
{
    m_position += n;
    m_nodes_left -= n;
}

const onnx::NodeProto& ParserContext::OnnxNode(int i) const
{
    const int64_t index = int64_t(m_position) + i;
    if (index < 0 || index >= m_onnx_graph.node_size())
        throw Exception() << "Node position out of range: " << index;
    return m_onnx_graph.node(static_cast<int>(index));
}

std::vector<std::string> ParserContext::GetOnnxNodeInputsName(const onnx::NodeProto& node)
{
    return std::vector<std::string>(node.input().begin(), node.input().end());
}

const std::string& ParserContext::GetInputName(int input, int i) const
{
    const onnx::NodeProto& node = OnnxNode(i);
    if (input < 0 || input >= node.input_size())
        throw Exception(QND_ERROR_BAD_PARAMETER)
            << "Input #" << input << " not found, the node has " << node.input_size() << " inputs";
    return node.input(input);
}

std::string ParserContext::OnnxNodeName(int i) const
{
    const onnx::NodeProto& node = OnnxNode(i);
    if (node.output_size() >= 2)
        throw Exception(QND_ERROR_UNSUPPORTED) << "More than 1 output is unsupported";
    return node.output_size() == 0 ? node.name() : node.output(0);
}

const onnx::AttributeProto* ParserContext::AttrOpt(const onnx::NodeProto& node, const std::string& name)
{
    for (const onnx::AttributeProto& attribute : node.attribute())
        if (attribute.name() == name)
            return &attribute;
    return nullptr;
}

const onnx::AttributeProto* ParserContext::AttrOpt(const std::string& name, int i) const
{
    const onnx::NodeProto& node = OnnxNode(i);
    // A parser reads only what the operator's attribute table lists as
    // read, so that the check of unread attributes knows what it reads.
    const AttributeRule* rule = FindAttributeRule(node.op_type(), name);
    if (!rule || rule->use != AttributeUse::kRead)
        throw Exception(QND_ERROR_INTERNAL) << "The attribute table of " << node.op_type() << " does not list "
                                            << name << " as read";
    return AttrOpt(node, name);
}

const onnx::AttributeProto& ParserContext::Attr(const onnx::NodeProto& node, const std::string& name)
{
    if (const onnx::AttributeProto* attribute = AttrOpt(node, name))
        return *attribute;
    throw Exception() << "Attribute not found: " << name;
}

const onnx::AttributeProto& ParserContext::Attr(const std::string& name, int i) const
{
    if (const onnx::AttributeProto* attribute = AttrOpt(name, i))
        return *attribute;
    throw Exception() << "Attribute not found: " << name;
}

namespace {

// Operations whose output has the shape of their broadcast inputs.
bool KeepsRank(_qnd_op_type type)
{
    switch (type) {
    case QND_OP_ACOS: case QND_OP_ASIN: case QND_OP_ATAN: case QND_OP_CEIL: case QND_OP_COS:
    case QND_OP_EXP: case QND_OP_FLOOR: case QND_OP_IDENTITY: case QND_OP_LOG: case QND_OP_NEG:
    case QND_OP_NOT: case QND_OP_RECIP: case QND_OP_RELU: case QND_OP_SIGMOID: case QND_OP_SIN:
    case QND_OP_SOFTPLUS: case QND_OP_SOFTSIGN: case QND_OP_SQRT: case QND_OP_TAN: case QND_OP_TANH:
    case QND_OP_ADD: case QND_OP_AND: case QND_OP_AVG: case QND_OP_DIV: case QND_OP_EQUALS:
    case QND_OP_GREATER: case QND_OP_LESS: case QND_OP_MAX: case QND_OP_MIN: case QND_OP_MUL:
    case QND_OP_OR: case QND_OP_PRELU: case QND_OP_POW: case QND_OP_SUB: case QND_OP_XOR:
    case QND_OP_ELU: case QND_OP_LEAKY_RELU: case QND_OP_THRESHOLDED_RELU: case QND_OP_SELU:
    case QND_OP_CLIP: case QND_OP_CAST:
        return true;
    default:
        return false;
    }
}

} // namespace

const Node* ParserContext::CreateOperation(const _qnd_op_desc& desc)
{
    QND::CreateOperation(m_graph, desc);
    const Node* node = m_graph.GetNode(std::string(desc.name ? desc.name : ""));
    m_forwarding[node] = node;
    // A rank kept apart from the layout's follows the value through
    // element-wise operations and is lost in any other.
    bool kept = false;
    for (const Node* input : node->inputs)
        kept = kept || m_ranks.count(input) != 0;
    if (kept) {
        int64_t rank = 0;
        for (const Node* input : node->inputs) {
            auto found = m_ranks.find(input);
            const int64_t own = found != m_ranks.end() ? found->second
                                                       : int64_t(qnd::GetLayoutNumDims(QND::GetLayout(input)));
            rank = own < 0 || rank < 0 ? -1 : std::max(rank, own);
        }
        m_ranks[node] = KeepsRank(desc.op_type) ? rank : -1;
    }
    return node;
}

uint64_t ParserContext::Rank(const Node* node) const
{
    auto found = m_ranks.find(node);
    if (found == m_ranks.end())
        return qnd::GetLayoutNumDims(QND::GetLayout(node));
    if (found->second < 0)
        throw Exception(QND_ERROR_UNSUPPORTED) << "The number of axes of " << node->op->Name() << " is not known";
    return uint64_t(found->second);
}

void ParserContext::SetRank(const Node* node, uint64_t rank)
{
    if (rank == qnd::GetLayoutNumDims(QND::GetLayout(node)))
        m_ranks.erase(node);
    else
        m_ranks[node] = int64_t(rank);
}

std::vector<const Node*> ParserContext::GetInputs(int count, std::vector<std::string> names) const
{
    if (names.empty())
        names = OnnxNodeInputsName();
    std::vector<const Node*> nodes;
    nodes.reserve(names.size());
    for (const std::string& name : names) {
        const Node* node = m_graph.GetNode(name);
        auto forwarded = m_forwarding.find(node);
        nodes.push_back(forwarded != m_forwarding.end() ? forwarded->second : node);
    }
    if (count >= 0 && nodes.size() != static_cast<size_t>(count))
        throw Exception() << "Expected " << count << " inputs, got " << uint64_t(names.size()) << ": " << Join(names);
    return nodes;
}

std::unordered_set<std::string> ParserContext::GetInitializerNames() const
{
    std::unordered_set<std::string> names;
    for (const std::string& name : OnnxNode().input())
        if (m_initializers.count(name) != 0)
            names.insert(name);
    return names;
}

const onnx::TensorProto* ParserContext::FindInitializer(const std::string& name) const
{
    const int64_t index = InitializerIndex(name);
    return index < 0 ? nullptr : &m_onnx_graph.initializer(static_cast<int>(index));
}

int64_t ParserContext::InitializerIndex(const std::string& name) const
{
    auto found = m_initializers.find(name);
    return found == m_initializers.end() ? -1 : found->second;
}

void ParserContext::ForwardNode(const Node* from, const Node* to)
{
    auto entry = m_forwarding.find(from);
    if (entry == m_forwarding.end())
        throw Exception() << "Could not forward node: [from] " << from->op->Name() << " not found";
    if (m_forwarding.count(to) == 0)
        throw Exception() << "Could not forward node: [to] " << to->op->Name() << " not found";
    entry->second = to;
    m_graph.ForwardName(from->op->Name(), to->op->Name());
}

} // namespace QND::ONNXGraph
