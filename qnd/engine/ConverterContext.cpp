#include "engine/ConverterContext.h"

#include <stdexcept>

#include "common/DataTypes.h"
#include "common/Exception.h"
#include "common/utils/TensorBytes.h"
#include "graph/GraphUtils.h"

namespace QND {

ConverterContext::ConverterContext(const OpFactory& factory, const Graph<AbstractOp>& graph,
                                   ComputeGraph& compute_graph)
    : m_factory(factory)
    , m_graph(graph)
    , m_compute_graph(compute_graph)
    , m_num_nodes_left(graph.GetNodes().size())
{
}

const GraphNode<AbstractOp>* ConverterContext::GetAbstractNode(uint64_t i) const
{
    if (i >= m_num_nodes_left)
        throw Exception() << "Node " << m_offset << " + " << i << " is out of the range ";
    return m_graph.GetNodes()[m_offset + i];
}

const ComputeNode* ConverterContext::GetComputeNode(const std::string& name) const
{
    return m_compute_graph.GetNode(name);
}

const ComputeNode* ConverterContext::GetComputeNode(const Tensor* tensor) const
{
    const AbstractTensor* abstract = AsAbstractTensor(tensor);
    if (!abstract || !abstract->GetOperation())
        throw Exception() << "Operation input is not an output of the graph";
    return GetComputeNode(abstract->GetOperation()->Name());
}

void ConverterContext::Rewire(const Tensor*& field, ComputeInputs& inputs) const
{
    const ComputeNode* node = GetComputeNode(field);
    inputs.push_back(node);
    field = node->GetOutput();
}

const ComputeNode* CreateScalarNode(const ConverterContext& context, const std::string& name, _qnd_dtype dtype,
                                    float value)
{
    ConstParams params;
    params.name = name;
    params.dtype = dtype;
    params.layout = QND_LAYOUT_SCALAR;
    params.data = GetBytes<float>({value}, dtype);
    return context.AddComputeNode({}, params, false);
}

std::string PrintableOpType(_qnd_op_type type)
{
    try {
        return APIOpTypeToString(type);
    } catch (const std::out_of_range&) {
        return std::to_string(static_cast<int>(type));
    }
}

bool IsScalar(const GraphNode<AbstractOp>* node)
{
    return node->op->Layout() == QND_LAYOUT_SCALAR;
}

bool IsInputNamed(const GraphNode<AbstractOp>* node, size_t place, const std::string& name)
{
    return place < node->inputs.size() && node->inputs[place]->op->Name() == name;
}

std::optional<float> GetSingleFloat(const ConstParams& constant)
{
    if (constant.dtype != QND_DTYPE_FLOAT32 && constant.dtype != QND_DTYPE_FLOAT16)
        GetFloatScalar(constant.data, constant.dtype); // throws "Unsupported dtype: "
    for (const uint32_t dim : constant.dims)
        if (dim != 1)
            return std::nullopt;
    if (constant.data.size() < DataTypeSize(constant.dtype))
        return std::nullopt;
    return GetFloatScalar(constant.data, constant.dtype);
}

} // namespace QND
