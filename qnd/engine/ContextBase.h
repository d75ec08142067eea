#pragma once

// The root object of the library: what every context does whatever its
// device, namely building models from model files, model data and graphs,
// and making tensors. The back end supplies the two pure operations.

#include <cstddef>

#include <Ondrel_Brannox.h>

#include "engine/ModelBase.h"
#include "engine/TensorBase.h"
#include "graph/AbstractOp.h"
#include "graph/Graph.h"

namespace QND {

class ContextBase
{
public:
    ContextBase() = default;
    ContextBase(const ContextBase&) = delete;
    ContextBase& operator=(const ContextBase&) = delete;
    virtual ~ContextBase() = default;

    // The model of the file at `path`, the format chosen by its extension.
    // The graph read from the file lives only during the call.
    virtual void LoadModel(const char* path, _qnd_model** model);
    // The model of `size` bytes in `format`; the graph is a temporary too.
    virtual void LoadModelFromBuffer(const void* buffer, size_t size, _qnd_graph_format format,
                                     _qnd_model** model);
    // A new tensor; its construction validates the description.
    virtual TensorBase* DoCreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode) = 0;
    // A new model that keeps nothing referring to `graph`.
    virtual ModelBase* DoCreateModel(const Graph<AbstractOp>& graph) = 0;

    void CreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode, _qnd_tensor** tensor);
    // The graph stays the caller's and unchanged.
    void CreateModel(_qnd_graph* graph, _qnd_model** model);

private:
    // Builds the model and stores its handle; a failure stores nothing.
    void StoreModel(const Graph<AbstractOp>& graph, _qnd_model** model);
};

_qnd_context* MakeHandle(ContextBase* context);
// Null throws QND_ERROR_INTERNAL "Bad context handle"; nothing else is checked.
ContextBase* FromHandle(_qnd_context* context);

} // namespace QND
