/*
 * Creates tensors and models on one shared environment. Tensors take a reference to that
 * environment itself, while a model takes a copy made at its creation, so later changes to the
 * context's auto-tuning flag don't reach it.
 */
#include "brannox/Context.h"

#include <utility>

#include "brannox/Model.h"
#include "brannox/Tensor.h"
#include "common/Assert.h"
#include "common/LogStream.h"

namespace QND::Brannox {

#define QND_BNX_TEXT(x) #x
// The second macro level lets the version macros expand before # turns them into text; applying #
// directly would give their names. With 1, 0 and 0 the pieces join to "1.0.0".
#define QND_BNX_VERSION_TEXT(major, minor, patch) QND_BNX_TEXT(major) "." QND_BNX_TEXT(minor) "." QND_BNX_TEXT(patch)

const char* BrannoxVersion()
{
    return QND_BNX_VERSION_TEXT(BRANNOX_VERSION_MAJOR, BRANNOX_VERSION_MINOR, BRANNOX_VERSION_PATCH);
}

Context::Context(CL::Queue queue)
    : m_env(std::make_shared<Env>(std::move(queue)))
{
    if (LogStream::IsEnabled())
        LogStream(LogLevel::Info) << "Brannox version: " << BrannoxVersion();
}

Context::~Context() = default;

void Context::CreateTensor(cl_mem buffer, const _qnd_tensor_info* info, _qnd_access_mode mode, _qnd_tensor** tensor)
{
    AssertParamNonNull(tensor, "tensor");
    // Held by the unique_ptr until release, so a throwing Tensor constructor leaves *tensor
    // untouched.
    auto created = std::make_unique<Tensor>(buffer, info, mode, m_env);
    *tensor = MakeHandle(created.release());
}

void Context::SetAutoTuningOn(bool on)
{
    if (!m_env)
        throw Exception() << "no environment when setting autotuning";
    m_env->SetAutoTuningOn(on);
}

TensorBase* Context::DoCreateTensor(const _qnd_tensor_info* info, _qnd_access_mode mode)
{
    return new Tensor(info, mode, m_env);
}

ModelBase* Context::DoCreateModel(const Graph<AbstractOp>& graph)
{
    // The copy is made now: the auto-tuning flag of this moment is the
    // model's.
    auto env = std::make_shared<Env>(m_env->WithMemoryManager());
    return new Model(graph, std::move(env));
}

} // namespace QND::Brannox
