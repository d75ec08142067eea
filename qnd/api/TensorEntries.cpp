// The tensor entries of the C interface: each converts the tensor handle
// (null: "Bad tensor handle") and calls one tensor operation; results reach
// the caller's out-parameters only once the operation succeeded.

#include <Ondrel_Brannox.h>

#include "api/BackEnd.h"
#include "common/Assert.h"
#include "common/RunSafe.h"
#include "engine/TensorBase.h"

extern "C" {

QND_API _qnd_status qndGetClBufferFromTensor(_qnd_tensor* tensor, _cl_mem** buffer)
{
    return QND::RunSafe([&] {
        QND::AssertParamNonNull(buffer, "buffer");
        _cl_mem* found = QND::Brannox::GetClBuffer(*QND::TensorBase::FromHandle(tensor));
        *buffer = found;
    });
}

QND_API _qnd_status qndGetTensorInfo(_qnd_tensor* tensor, _qnd_tensor_info* info)
{
    return QND::RunSafe([&] { QND::TensorBase::FromHandle(tensor)->GetInfo(info); });
}

QND_API _qnd_status qndMapTensor(_qnd_tensor* tensor, void** data, size_t* size)
{
    return QND::RunSafe([&] {
        QND::TensorBase& base = *QND::TensorBase::FromHandle(tensor);
        QND::AssertParamNonNull(data, "data");
        void* mapped = nullptr;
        size_t bytes = 0;
        base.Map(&mapped, size ? &bytes : nullptr);
        *data = mapped;
        if (size)
            *size = bytes;
    });
}

QND_API _qnd_status qndUnmapTensor(_qnd_tensor* tensor, void* data)
{
    return QND::RunSafe([&] { QND::TensorBase::FromHandle(tensor)->Unmap(data); });
}

QND_API void qndReleaseTensor(_qnd_tensor* tensor)
{
    QND::RunSafeVoid([&] { delete QND::TensorBase::FromHandle(tensor); });
}

} // extern "C"
