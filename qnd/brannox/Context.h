#pragma once

// The inference context of the OpenCL back end: the object behind a context
// handle, owning one environment on its queue. Tensors share that
// environment; each model gets a copy with a memory manager of its own.

#include <memory>

#include <Ondrel_Brannox.h>

#include "brannox/Env.h"
#include "engine/ContextBase.h"

namespace QND::Brannox {

class Context : public ContextBase
{
public:
    // The environment on the queue, taken over; logs the primitives
    // layer's build-time version when logging is on.
    explicit Context(CL::Queue queue);
    ~Context() override;

    using ContextBase::CreateTensor;
    // A tensor over the caller's buffer (retained), its handle in `*tensor`.
    void CreateTensor(cl_mem buffer, const _qnd_tensor_info* info, _qnd_access_mode mode, _qnd_tensor** tensor);
    // Reaches the models created after the call.
    void SetAutoTuningOn(bool on);

    TensorBase* DoCreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode) override;
    ModelBase* DoCreateModel(const Graph<AbstractOp>& graph) override;

    const std::shared_ptr<Env>& GetEnv() const { return m_env; }

private:
    std::shared_ptr<Env> m_env;
};

// "1.0.0": the primitives layer's version numbers, joined by points.
const char* BrannoxVersion();

} // namespace QND::Brannox
