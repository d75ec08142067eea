// The context entries of the C interface: the two creators, release and the
// auto-tuning switch, and the models and tensors a context makes. Each
// checks its own arguments in the documented order, calls one context
// operation and writes its out-parameter only once that succeeded.

#include <cstdint>
#include <memory>

#include <Ondrel_Brannox.h>

#include "api/BackEnd.h"
#include "common/Assert.h"
#include "common/LogStream.h"
#include "common/Printers.h"
#include "common/RunSafe.h"
#include "engine/ContextBase.h"

extern "C" {

QND_API _qnd_status qndCreateDefaultContext(const _qnd_context_params* params, _qnd_context** context)
{
    return QND::RunSafe([&] {
        // Logged before any check, so that a call that fails is seen too.
        if (QND::LogStream::IsEnabled())
            QND::LogStream(QND::LogLevel::Info) << "qndCreateDefaultContext(params=" << QND::Deref(params)
                                                << ", context=" << static_cast<const void*>(context) << ")";
        QND::AssertParamNonNull(context, "context");
        // Null params are allowed and pick device 0, the first GPU device.
        const uint32_t device_idx = params ? params->device_idx : 0;
        // The unique_ptr owns the context until release hands it to the caller, who gives it back
        // through qndReleaseContext. If creation throws, the caller's variable is not touched.
        std::unique_ptr<QND::ContextBase> created = QND::Brannox::CreateDefaultContext(device_idx);
        *context = QND::MakeHandle(created.release());
    });
}

QND_API _qnd_status qndCreateContextFromClQueue(_cl_command_queue* queue, _qnd_context** context)
{
    return QND::RunSafe([&] {
        // The queue is checked before the out-pointer, so with both null the error is about queue.
        QND::AssertParamNonNull(queue, "queue");
        QND::AssertParamNonNull(context, "context");
        std::unique_ptr<QND::ContextBase> created = QND::Brannox::CreateContextFromClQueue(queue);
        *context = QND::MakeHandle(created.release());
    });
}

QND_API void qndReleaseContext(_qnd_context* context)
{
    QND::RunSafeVoid([&] { delete QND::FromHandle(context); });
}

QND_API _qnd_status qndSetBrannoxAutoTuningOn(_qnd_context* context, _qnd_bool enabled)
{
    return QND::RunSafe([&] {
        QND::ContextBase& base = *QND::FromHandle(context);
        // Tested first because SetAutoTuningOn casts the reference with dynamic_cast, which would
        // throw std::bad_cast for a context of another type; this way the caller gets a message
        // about the context.
        if (!QND::Brannox::IsBackEndContext(base))
            throw QND::Exception() << "Bad context value";
        // Every value other than QND_FALSE switches the tuning on.
        QND::Brannox::SetAutoTuningOn(base, enabled != QND_FALSE);
    });
}

QND_API _qnd_status qndLoadModel(_qnd_context* context, const char* path, _qnd_model** model)
{
    // Both path and model are handed on unchecked, so testing them and writing the result are left
    // to the context's LoadModel.
    return QND::RunSafe([&] { QND::FromHandle(context)->LoadModel(path, model); });
}

QND_API _qnd_status qndLoadModelFromBuffer(_qnd_context* context, const void* buffer, size_t size,
                                           _qnd_graph_format format, _qnd_model** model)
{
    return QND::RunSafe([&] { QND::FromHandle(context)->LoadModelFromBuffer(buffer, size, format, model); });
}

QND_API _qnd_status qndCreateModelFromGraph(_qnd_context* context, _qnd_graph* graph, _qnd_model** model)
{
    return QND::RunSafe([&] { QND::FromHandle(context)->CreateModel(graph, model); });
}

QND_API _qnd_status qndCreateTensor(_qnd_context* context, const _qnd_tensor_info* info, _qnd_access_mode mode,
                                    _qnd_tensor** tensor)
{
    // Goes through the ContextBase interface, so it needs no test for a back-end context, unlike
    // qndCreateTensorFromClBuffer.
    return QND::RunSafe([&] { QND::FromHandle(context)->CreateTensor(info, mode, tensor); });
}

QND_API _qnd_status qndCreateTensorFromClBuffer(_qnd_context* context, _cl_mem* buffer,
                                                const _qnd_tensor_info* info, _qnd_access_mode mode,
                                                _qnd_tensor** tensor)
{
    return QND::RunSafe([&] {
        QND::ContextBase& base = *QND::FromHandle(context);
        if (!QND::Brannox::IsBackEndContext(base))
            throw QND::Exception() << "Context is not created with qndCreateContextFromClQueue";
        QND::AssertParamNonNull(tensor, "tensor");
        QND::Brannox::CreateTensorFromClBuffer(base, buffer, info, mode, tensor);
    });
}

} // extern "C"
