// The model entries of the C interface: each converts the model handle
// (null: "Bad model parameter") and calls one model operation, which makes
// the further checks and writes its out-parameters only once they passed.

#include <Ondrel_Brannox.h>

#include "common/RunSafe.h"
#include "engine/ModelBase.h"

namespace {

// Called inside each entry's lambda, not before it, so a failing handle conversion passes through
// RunSafe just as a failure of the operation does.
QND::ModelBase& ModelOf(_qnd_model* model)
{
    return *QND::ModelBase::FromHandle(model);
}

} // namespace

extern "C" {

QND_API _qnd_status qndGetModelNumInputs(_qnd_model* model, size_t* num_inputs)
{
    return QND::RunSafe([&] { ModelOf(model).GetNumInputs(num_inputs); });
}

QND_API _qnd_status qndGetModelNumOutputs(_qnd_model* model, size_t* num_outputs)
{
    return QND::RunSafe([&] { ModelOf(model).GetNumOutputs(num_outputs); });
}

QND_API _qnd_status qndGetModelInputNames(_qnd_model* model, size_t num_inputs, const char** names)
{
    return QND::RunSafe([&] { ModelOf(model).GetInputNames(num_inputs, names); });
}

QND_API _qnd_status qndGetModelOutputNames(_qnd_model* model, size_t num_outputs, const char** names)
{
    return QND::RunSafe([&] { ModelOf(model).GetOutputNames(num_outputs, names); });
}

QND_API _qnd_status qndGetModelInputInfo(_qnd_model* model, const char* name, _qnd_tensor_info* info)
{
    return QND::RunSafe([&] { ModelOf(model).GetInputInfo(name, info); });
}

// The OpenCL model hands the description to the named placeholder alone. DoPrepare then runs Init
// on the nodes, so a change made here belongs before qndPrepareModel.
QND_API _qnd_status qndSetModelInputInfo(_qnd_model* model, const char* name, const _qnd_tensor_info* info)
{
    return QND::RunSafe([&] { ModelOf(model).SetInputInfo(name, info); });
}

QND_API _qnd_status qndSetModelOutputNames(_qnd_model* model, size_t num_outputs, const char* const* names)
{
    return QND::RunSafe([&] { ModelOf(model).SetOutputNames(num_outputs, names); });
}

// On the OpenCL model this plans and commits the buffers, adds one output operation per requested
// output and runs the constant nodes. It can be called again, since the earlier plan is released
// first.
QND_API _qnd_status qndPrepareModel(_qnd_model* model)
{
    return QND::RunSafe([&] { ModelOf(model).Prepare(); });
}

QND_API _qnd_status qndGetModelOutputInfo(_qnd_model* model, const char* name, _qnd_tensor_info* info)
{
    return QND::RunSafe([&] { ModelOf(model).GetOutputInfo(name, info); });
}

QND_API _qnd_status qndGetModelMemoryInfo(_qnd_model* model, _qnd_memory_info* info)
{
    return QND::RunSafe([&] { ModelOf(model).GetMemoryInfo(info); });
}

QND_API _qnd_status qndSetModelInput(_qnd_model* model, const char* name, _qnd_tensor* tensor)
{
    return QND::RunSafe([&] { ModelOf(model).SetInput(name, tensor); });
}

// The OpenCL model looks the name up among the output operations, which DoPrepare creates, so
// qndPrepareModel has to come first.
QND_API _qnd_status qndSetModelOutput(_qnd_model* model, const char* name, _qnd_tensor* tensor)
{
    return QND::RunSafe([&] { ModelOf(model).SetOutput(name, tensor); });
}

// Nodes already computed while the model was prepared are skipped, so repeated calls don't run the
// constant part again.
QND_API _qnd_status qndInfer(_qnd_model* model)
{
    return QND::RunSafe([&] { ModelOf(model).Infer(); });
}

QND_API _qnd_status qndResetModelStates(_qnd_model* model)
{
    return QND::RunSafe([&] { ModelOf(model).ResetStates(); });
}

// There is no status to return, hence RunSafeVoid. The handle refers to a destroyed object
// afterwards and must not be passed to another entry.
QND_API void qndReleaseModel(_qnd_model* model)
{
    QND::RunSafeVoid([&] { delete &ModelOf(model); });
}

} // extern "C"
