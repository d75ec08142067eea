#include "engine/ContextBase.h"

#include <memory>

#include "common/Assert.h"
#include "common/Exception.h"
#include "graph/GraphUtils.h"
#include "graph/LoadGraph.h"

namespace QND {

void ContextBase::LoadModel(const char* path, _qnd_model** model)
{
    AssertParamNonNull(path, "path");
    AssertParamNonNull(model, "model");
    const Graph<AbstractOp> graph = LoadGraphFromFile(path);
    StoreModel(graph, model);
}

void ContextBase::LoadModelFromBuffer(const void* buffer, size_t size, _qnd_graph_format format,
                                      _qnd_model** model)
{
    AssertParamNonNull(buffer, "buffer");
    AssertParamNonNull(model, "model");
    const Graph<AbstractOp> graph = LoadGraphFromBuffer(buffer, size, format);
    StoreModel(graph, model);
}

void ContextBase::CreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode, _qnd_tensor** tensor)
{
    AssertParamNonNull(info, "info");
    AssertParamNonNull(tensor, "tensor");
    std::unique_ptr<TensorBase> created(DoCreateTensor(info, mode));
    if (!created)
        throw Exception() << "Tensor was not created";
    *tensor = created.release()->Handle();
}

void ContextBase::CreateModel(_qnd_graph* graph, _qnd_model** model)
{
    AssertParamNonNull(model, "model");
    StoreModel(*FromHandle(graph), model);
}

void ContextBase::StoreModel(const Graph<AbstractOp>& graph, _qnd_model** model)
{
    std::unique_ptr<ModelBase> created(DoCreateModel(graph));
    if (!created)
        throw Exception() << "Model was not created";
    *model = created.release()->Handle();
}

_qnd_context* MakeHandle(ContextBase* context)
{
    return reinterpret_cast<_qnd_context*>(context);
}

ContextBase* FromHandle(_qnd_context* context)
{
    if (!context)
        throw Exception() << "Bad context handle";
    return reinterpret_cast<ContextBase*>(context);
}

} // namespace QND
