// The handle of the primitives layer: the queue its work goes to, with one
// OpenCL reference of the handle's own, and the kernels built on it.

#include <new>

#include "brannox/primitives/Internal.h"

extern "C" {

brannoxStatus_t brannoxCreateWithStream(brannoxHandle** handle, cl_command_queue queue)
{
    if (!handle || !queue)
        return brannoxStatusBadParm;
    auto* made = new (std::nothrow) brannoxHandle;
    if (!made)
        return brannoxStatusAllocFailed;
    // Retaining also tells a valid queue from anything else.
    if (clRetainCommandQueue(queue) != CL_SUCCESS) {
        delete made;
        return brannoxStatusBadParm;
    }
    made->queue = queue;
    if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof made->context, &made->context, nullptr) != CL_SUCCESS ||
        clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof made->device, &made->device, nullptr) != CL_SUCCESS) {
        clReleaseCommandQueue(queue);
        delete made;
        return brannoxStatusBadParm;
    }
    *handle = made;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxGetStream(brannoxHandle* handle, cl_command_queue* queue)
{
    if (!handle || !queue)
        return brannoxStatusBadParm;
    *queue = handle->queue;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxDestroy(brannoxHandle* handle)
{
    if (!handle)
        return brannoxStatusBadParm;
    BnxInternal::ReleaseKernels(handle);
    const cl_int released = clReleaseCommandQueue(handle->queue);
    delete handle;
    return released == CL_SUCCESS ? brannoxStatusSuccess : brannoxStatusInternalError;
}

} // extern "C"
