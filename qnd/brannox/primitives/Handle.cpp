// The handle of the primitives layer: the queue its work goes to, with one
// OpenCL reference of the handle's own.

#include <new>

#include "brannox/primitives/Brannox.h"

struct brannoxHandle
{
    cl_command_queue queue = nullptr;
};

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
    const cl_int released = clReleaseCommandQueue(handle->queue);
    delete handle;
    return released == CL_SUCCESS ? brannoxStatusSuccess : brannoxStatusInternalError;
}

} // extern "C"
