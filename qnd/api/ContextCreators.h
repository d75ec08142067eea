#pragma once

// The two ways of making a context, put together from the pieces of the
// OpenCL layer and the back end that a `Layer` names:
//     Layer::CreateContext(device_idx)  the chosen device's OpenCL context
//                                       (an RAII wrapper);
//     Layer::Queue(clContext)           a command queue with no properties
//                                       on that context's device;
//     Layer::Queue(cl_command_queue)    the caller's queue, retained, a
//                                       failing retain thrown;
//     Layer::BackEndContext(queue)      the back-end context on a queue
//                                       moved in, keeping its own references.
// Whatever an earlier step made is destroyed when a later one throws, and
// the creator's own reference to the OpenCL context is dropped when it
// returns.

#include <cstdint>
#include <memory>
#include <utility>

#include <Ondrel_Brannox.h>

#include "engine/ContextBase.h"

namespace QND {

template <class Layer>
std::unique_ptr<ContextBase> CreateDefaultContextWith(uint32_t device_idx)
{
    const auto clContext = Layer::CreateContext(device_idx);
    typename Layer::Queue queue(clContext);
    return std::make_unique<typename Layer::BackEndContext>(std::move(queue));
}

template <class Layer>
std::unique_ptr<ContextBase> CreateContextFromClQueueWith(_cl_command_queue* queue)
{
    typename Layer::Queue retained(queue);
    return std::make_unique<typename Layer::BackEndContext>(std::move(retained));
}

} // namespace QND
