#pragma once

// The OpenCL back end's model: the executable graph a loaded network became,
// its graph inputs and the output operations of the current preparation.
// Preparation appends one output operation per requested output, plans and
// commits the device memory node by node, prepares every operation and
// computes the constant part of the graph once; each inference runs the
// other nodes in graph order on the environment's queue. With a dump prefix
// set, every node that runs writes its output to a file.

#include <memory>
#include <string>
#include <unordered_map>

#include "brannox/Env.h"
#include "engine/ModelBase.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND::Brannox {

class OutputOp;
class PlaceholderOp;

class Model : public ModelBase
{
public:
    // Converts the graph with a factory made for this environment, which
    // is then dropped, and takes the result over as SetGraph does.
    Model(const Graph<AbstractOp>& graph, std::shared_ptr<Env> env);
    // An executable graph built already.
    Model(Graph<Operation>&& graph, std::shared_ptr<Env> env);
    // Waits for the queue, then destroys the graph.
    ~Model() override;

    // Takes the graph over, refuses float16 on a device without it and
    // registers the graph inputs with the model base.
    void SetGraph(Graph<Operation>&& graph);
    // On a device without cl_khr_fp16, the first node declaring a float16
    // output fails: "name:Type: float16 (extension cl_khr_fp16) is
    // unsupported by OpenCL".
    void CheckFloat16Ops() const;

    const Graph<Operation>& GetGraph() const { return m_graph; }
    const std::shared_ptr<Env>& GetEnv() const { return m_env; }

protected:
    void DoSetInputInfo(const std::string& name, const _qnd_tensor_info& info) override;
    void DoGetInitOutputInfo(InfoTable& outputs) const override;
    void DoPrepare(InfoTable& outputs) override;
    uint64_t DoGetMemoryInfo() const override;
    void DoSetInput(const std::string& name, TensorBase& tensor) override;
    void DoSetOutput(const std::string& name, TensorBase& tensor) override;
    void DoInfer() override;
    void DoResetStates() override;

private:
    // Destroyed in reverse: the output operations' and placeholders' maps
    // (which own nothing), the graph with every operation, the environment.
    std::shared_ptr<Env> m_env;
    Graph<Operation> m_graph;
    std::unordered_map<std::string, PlaceholderOp*> m_placeholders;
    std::unordered_map<std::string, OutputOp*> m_output_ops;
};

// Runs the node's operation; with a prefix, a copy of its device output
// (int32 and host-only results excepted) is taken once the queue has
// drained and dumped under the prefix.
void RunNode(GraphNode<Operation>& node, const std::string& prefix, const std::shared_ptr<Env>& env);

// Node states set by the model.
enum NodeState : uint32_t {
    kNodeNotInitialized = 0,
    kNodeInitialized = 1,
    kNodePrepared = 2,
    kNodeComputed = 3, // a constant node run at preparation; inference skips it
};

} // namespace QND::Brannox
