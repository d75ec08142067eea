/*
 * Runs a converted graph on the OpenCL queue. Construction converts the graph and collects its
 * placeholders; preparing attaches output operations, initialises the nodes, commits the memory
 * plan and runs the constant nodes; inference runs whatever is not yet computed. Each node's state
 * carries that progress from preparing to inference. The environment must have a memory manager,
 * and it is shared with the operations, so the queue and the plan are common to them all.
 */
#include "brannox/Model.h"

#include <utility>

#include "brannox/BuildOpFactory.h"
#include "brannox/Operation.h"
#include "brannox/Tensor.h"
#include "brannox/ops/OutputOp.h"
#include "brannox/ops/PlaceholderOp.h"
#include "common/Exception.h"
#include "engine/ConstNodes.h"
#include "engine/ConvertGraph.h"
#include "engine/DumpTensor.h"
#include "engine/OutputParams.h"
#include "engine/Placeholders.h"
#include "graph/VisitGraph.h"

namespace QND::Brannox {

namespace {

Graph<Operation> Convert(const Graph<AbstractOp>& graph, const std::shared_ptr<Env>& env)
{
    const OpFactory factory = BuildOpFactory(env);
    return ConvertGraph(graph, factory);
}

// The node is the graph's named node of its name, not an output operation
// bearing the same name.
bool IsNamedNode(const Graph<Operation>& graph, const GraphNode<Operation>* node)
{
    // An output operation takes its producer's name in DoPrepare, so comparing names alone would
    // confuse the two; the node's address settles it.
    const std::string& name = node->op->Name();
    return graph.DoesNodeExist(name) && graph.GetNode(name) == node;
}

template <class Map>
auto* Lookup(const Map& map, const std::string& name, const char* kind)
{
    const auto found = map.find(name);
    if (found == map.end())
        throw Exception() << "Unknown " << kind << ": " << name;
    return found->second;
}

} // namespace

Model::Model(const Graph<AbstractOp>& graph, std::shared_ptr<Env> env)
    : m_env(std::move(env))
{
    SetGraph(Convert(graph, m_env));
}

Model::Model(Graph<Operation>&& graph, std::shared_ptr<Env> env)
    : m_env(std::move(env))
{
    SetGraph(std::move(graph));
}

Model::~Model()
{
    // Commands still queued may read host bytes the operations own (an
    // output written from host data): they finish before the graph goes.
    try {
        // An exception leaving a destructor would end the program, so a failure to finish the
        // queue stops here.
        if (m_env)
            m_env->Queue().Finish();
    } catch (...) {
    }
}

void Model::SetGraph(Graph<Operation>&& graph)
{
    // The graph moves into its final place first, because the placeholder table then refers to
    // operations inside m_graph.
    m_graph = std::move(graph);
    CheckFloat16Ops();
    InputList inputs;
    GetPlaceholders<PlaceholderOp>(m_graph, m_placeholders, inputs);
    SetInitialInputInfo(inputs);
}

void Model::CheckFloat16Ops() const
{
    if (m_env->Context().IsFloat16Supported())
        return;
    // Looks at the initial output types, so a float16 graph fails at construction on a device
    // without the extension, before any buffer is planned.
    VisitGraph(m_graph, [](const GraphNode<Operation>& node) {
        if (node.op->GetInitOutputInfo().dtype == QND_DTYPE_FLOAT16)
            throw Exception() << "float16 (extension cl_khr_fp16) is unsupported by OpenCL";
    });
}

void Model::DoSetInputInfo(const std::string& name, const _qnd_tensor_info& info)
{
    Lookup(m_placeholders, name, "input")->SetInputInfo(TensorInfo(info));
}

void Model::DoGetInitOutputInfo(InfoTable& outputs) const
{
    if (outputs.empty()) {
        // The last node in graph order that no node consumes.
        const GraphNode<Operation>* last = nullptr;
        // There is no early exit, so the last match wins: with nodes a, b and c, where b consumes
        // a and c stands alone, both b and c qualify and c is taken.
        for (const GraphNode<Operation>* node : m_graph.GetNodes())
            if (IsNamedNode(m_graph, node) && m_graph.GetNodeOutputs(node->op->Name()).empty())
                last = node;
        if (!last)
            throw Exception() << "The model has no nodes to take an output from";
        outputs.emplace(last->op->Name(), last->op->GetInitOutputInfo());
        return;
    }
    for (auto& [name, info] : outputs)
        info = m_graph.GetNode(m_graph.ResolveName(name))->op->GetInitOutputInfo();
}

void Model::DoPrepare(InfoTable& outputs)
{
    // Writes of an earlier inference may still read host bytes that the
    // operations' Init is about to replace.
    m_env->Queue().Finish();
    Brannox::MemoryManager& manager = *m_env->MemoryManager();
    manager.ReleaseAllocs();
    // The graph owns the output operations and m_output_ops holds plain pointers to them, so both
    // are emptied together. Tensors set on the old output operations go with them.
    m_graph.RemoveAnonymousNodes();
    m_output_ops.clear();

    m_output_ops.reserve(outputs.size());
    for (const auto& [name, info] : outputs) {
        const GraphNode<Operation>* node = m_graph.GetNode(m_graph.ResolveName(name));
        OperationBase& producer = GetImpl(*node->op);
        OutputParams params;
        params.name = producer.Name();
        // Type and name come from the producer, while the layout is the one requested in the
        // table, which may differ from the producer's own.
        params.dtype = producer.GetInitOutputInfo().dtype;
        params.layout = info.layout;
        params.input = producer.GetOutput();
        auto output = std::make_unique<OutputOp>(std::move(params), m_env);
        OutputOp* raw = output.get();
        m_graph.AddAnonymousNode({node}, std::move(output));
        // Keyed by the requested name, not the resolved one, since DoSetOutput looks outputs up by
        // the name in the table.
        m_output_ops.emplace(name, raw);
    }

    // Computed after the output nodes were added, so it sees the same graph as the visits below.
    const ConstNodes const_nodes = GetConstNodes(m_graph);
    VisitGraph(m_graph, [&](GraphNode<Operation>& node) {
        node.state = kNodeNotInitialized;
        // Init is where operations request their buffers, and Allocate asks whether the current
        // node is constant, so the manager has to be told about the node first.
        manager.BeforeAlloc(node, const_nodes.count(&node) != 0);
        node.op->Init();
        manager.AfterAlloc(node);
        node.state = kNodeInitialized;
    });

    // The final descriptions are known only once every Init has run; they need no memory, so they
    // can be read before the commit.
    for (auto& [name, info] : outputs)
        info = GetImpl(*m_output_ops.at(name)->GetOutput()).Info();

    // Not a node's failure: the planner names the node itself.
    manager.CommitAllocs(m_graph);

    // This needs a visit of its own: planned buffers are empty objects until the commit has filled
    // them, so no node can be prepared or run during the first visit.
    VisitGraph(m_graph, [&](GraphNode<Operation>& node) {
        node.op->Prepare();
        node.state = kNodePrepared;
        if (const_nodes.count(&node) != 0) {
            RunNode(node, DumpPrefix(), m_env);
            // The mark that makes DoInfer skip the node; the other nodes stay at prepared and run
            // on each inference.
            node.state = kNodeComputed;
        }
    });
}

uint64_t Model::DoGetMemoryInfo() const
{
    return m_env->MemoryManager()->GetMemoryInfo();
}

void Model::DoSetInput(const std::string& name, TensorBase& tensor)
{
    Lookup(m_placeholders, name, "input")->SetInput(*GetImpl(&tensor));
}

void Model::DoSetOutput(const std::string& name, TensorBase& tensor)
{
    // m_output_ops is filled by DoPrepare, so before it every name is reported as an unknown
    // output.
    Lookup(m_output_ops, name, "output")->SetOutput(*GetImpl(&tensor));
}

void Model::DoInfer()
{
    VisitGraph(m_graph, [&](GraphNode<Operation>& node) {
        if (node.state != kNodeComputed)
            RunNode(node, DumpPrefix(), m_env);
    });
}

void Model::DoResetStates()
{
    throw Exception(QND_ERROR_UNSUPPORTED) << "Not implemented";
}

// Runs one node and, when a dump prefix is set, writes its output out as well. Dumping waits for
// the queue after each dumped node, so it changes the timing of a run.
void RunNode(GraphNode<Operation>& node, const std::string& prefix, const std::shared_ptr<Env>& env)
{
    node.op->Run();
    if (prefix.empty())
        return;
    const Tensor& output = GetImpl(*node.op->GetOutput());
    // Nothing is dumped for an output without a buffer, with a buffer object still empty, or of
    // int32 type.
    if (!output.buffer || !static_cast<cl_mem>(*output.buffer) || output.Info().DataType() == QND_DTYPE_INT32)
        return;
    const _qnd_tensor_info info = output.Info();
    Tensor copy(&info, QND_ACCESS_READ, env);
    // DumpTensor receives only the copy and the prefix, so the name has to travel with the copy.
    copy.name = output.name;
    // A caller's output buffer may be larger than the description.
    env->Queue().CopyBuffer(output.GetBuffer(), copy.GetBuffer(), copy.GetBuffer().NumBytes());
    // The copy is only queued by the call above; waiting here makes sure its bytes have arrived
    // before they are dumped.
    env->Queue().Finish();
    DumpTensor(copy, prefix);
}

} // namespace QND::Brannox
