#include "graph/onnx/ParserContext.h"

#include <utility>

#include "common/LogStream.h"
#include "common/utils/ListUtils.h"
#include "graph/GraphBuilder.h"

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
    return AttrOpt(OnnxNode(i), name);
}

const onnx::AttributeProto& ParserContext::Attr(const onnx::NodeProto& node, const std::string& name)
{
    if (const onnx::AttributeProto* attribute = AttrOpt(node, name))
        return *attribute;
    throw Exception() << "Attribute not found: " << name;
}

const onnx::AttributeProto& ParserContext::Attr(const std::string& name, int i) const
{
    return Attr(OnnxNode(i), name);
}

const Node* ParserContext::CreateOperation(const _qnd_op_desc& desc)
{
    QND::CreateOperation(m_graph, desc);
    const Node* node = m_graph.GetNode(std::string(desc.name ? desc.name : ""));
    m_forwarding[node] = node;
    return node;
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
}

} // namespace QND::ONNXGraph
