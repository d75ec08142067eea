#pragma once

// What the C entries ask of the OpenCL back end beyond the bases: making its
// contexts, telling its contexts from others, tensors over caller buffers,
// the auto-tuning switch and the buffer behind a tensor. The entries make
// their own checks first and store results into out-parameters last.

#include <cstdint>
#include <memory>

#include <Ondrel_Brannox.h>

#include "engine/ContextBase.h"
#include "engine/TensorBase.h"

namespace QND::Brannox {

// The device at `device_idx` among the GPU devices of every platform (0 and
// 1 the first), an OpenCL context on it, a command queue on that context
// with no properties, and the back-end context on the queue. A failure
// frees whatever the earlier steps made. The back end builds it with
// CreateDefaultContextWith (api/ContextCreators.h) over its OpenCL layer.
std::unique_ptr<ContextBase> CreateDefaultContext(uint32_t device_idx);

// The back-end context on the caller's queue, which it retains; a failing
// retain is -170 "clRetainCommandQueue failed, status: ..."; built with
// CreateContextFromClQueueWith.
std::unique_ptr<ContextBase> CreateContextFromClQueue(_cl_command_queue* queue);

// Whether the context is the back end's own, by its dynamic type.
bool IsBackEndContext(ContextBase& context);

// The back-end context's tensor over `buffer` (retained), stored into
// `tensor`. `context` is a back-end context.
void CreateTensorFromClBuffer(ContextBase& context, _cl_mem* buffer, const _qnd_tensor_info* info,
                              _qnd_access_mode mode, _qnd_tensor** tensor);

// Sets the flag that models created on the context afterwards copy.
// `context` is a back-end context.
void SetAutoTuningOn(ContextBase& context, bool on);

// The OpenCL buffer that holds the tensor's data; no reference is taken.
_cl_mem* GetClBuffer(TensorBase& tensor);

} // namespace QND::Brannox
