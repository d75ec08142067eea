#include "graph/GraphUtils.h"

#include <sstream>
#include <vector>

namespace QND {

namespace {

#ifdef NDEBUG
constexpr bool kCheckOperationHandles = false;
#else
constexpr bool kCheckOperationHandles = true;
#endif

bool IsInput(const AbstractGraph&, const AbstractNode* node)
{
    return node->op->Type() == QND_OP_PLACEHOLDER;
}

bool IsOutput(const AbstractGraph& graph, const AbstractNode* node)
{
    return graph.GetNodeOutputs(node->op->Name()).empty();
}

template <class Predicate>
std::vector<const AbstractNode*> Collect(const AbstractGraph& graph, Predicate predicate)
{
    std::vector<const AbstractNode*> found;
    for (const AbstractNode* node : graph.GetNodes())
        if (predicate(graph, node))
            found.push_back(node);
    return found;
}

// What differs between the names of the inputs and of the outputs.
struct NameQuery
{
    bool (*predicate)(const AbstractGraph&, const AbstractNode*);
    const char* countText;
    const char* sizeText;
    const char* nullText;
};

void GetNames(const AbstractGraph& graph, uint64_t count, const char** names, const NameQuery& query)
{
    const std::vector<const AbstractNode*> nodes = Collect(graph, query.predicate);
    if (count != nodes.size())
        throw Exception(QND_ERROR_BAD_PARAMETER) << query.countText << count << query.sizeText << nodes.size();
    if (!names)
        throw Exception(QND_ERROR_BAD_PARAMETER) << query.nullText;
    for (size_t i = 0; i < nodes.size(); ++i)
        names[i] = nodes[i]->op->Name().c_str();
}

} // namespace

_qnd_graph* MakeHandle(AbstractGraph* graph)
{
    return reinterpret_cast<_qnd_graph*>(graph);
}

AbstractGraph* FromHandle(_qnd_graph* graph)
{
    if (!graph)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad graph handle";
    return reinterpret_cast<AbstractGraph*>(graph);
}

_qnd_op* MakeHandle(AbstractOp* op)
{
    return reinterpret_cast<_qnd_op*>(op);
}

AbstractOp* FromHandle(_qnd_op* op)
{
    if (!op)
        throw Exception(QND_ERROR_BAD_PARAMETER) << "Bad abstract operation handle";
    return reinterpret_cast<AbstractOp*>(op);
}

const AbstractTensor* AsAbstractTensor(const Tensor* tensor)
{
    return dynamic_cast<const AbstractTensor*>(tensor);
}

const AbstractNode* GetAbstractNode(const AbstractGraph& graph, _qnd_op* op)
{
    const AbstractOp* operation = FromHandle(op);
    const AbstractNode* node = graph.GetNode(operation->Name());
    if (kCheckOperationHandles && node->op.get() != operation)
        throw Exception() << "Operation " << operation->Name() << " belongs to another graph than "
                          << GetGraphName(graph);
    return node;
}

const AbstractNode* GetLastNode(const AbstractGraph& graph)
{
    if (graph.GetNodes().empty())
        throw Exception() << "Graph is empty";
    return graph.GetNodes().back();
}

std::string GetGraphName(const AbstractGraph& graph)
{
    std::ostringstream stream;
    stream << "QNDGraph_" << static_cast<const void*>(&graph);
    return stream.str();
}

uint64_t GetGraphNumInputs(const AbstractGraph& graph)
{
    return Collect(graph, IsInput).size();
}

uint64_t GetGraphNumOutputs(const AbstractGraph& graph)
{
    return Collect(graph, IsOutput).size();
}

void GetGraphInputNames(const AbstractGraph& graph, uint64_t count, const char** names)
{
    GetNames(graph, count, names,
             {IsInput, "Invalid number of inputs: ", ", inputs size: ", "Failed to set input names"});
}

void GetGraphOutputNames(const AbstractGraph& graph, uint64_t count, const char** names)
{
    GetNames(graph, count, names,
             {IsOutput, "Invalid number of outputs: ", ", outputs size: ", "Failed to set output names"});
}

} // namespace QND
