#pragma once

// The GPU deep-learning primitives layer the back end runs on: a handle bound
// to one OpenCL command queue, on which every later compute call enqueues
// its work, and tensor descriptors (data type, dimensions and strides in
// items). Compiled into the inference library with hidden symbols; the
// version numbers are fixed when the library is built.

#include "brannox/cl/OpenCL.h"

#define BRANNOX_VERSION_MAJOR 1
#define BRANNOX_VERSION_MINOR 0
#define BRANNOX_VERSION_PATCH 0

// The most dimensions a descriptor holds.
#define BRANNOX_DIM_MAX 8

// Fixed underlying types: a value out of the list is still a valid value.
enum brannoxStatus_t : int {
    brannoxStatusSuccess = 0,
    brannoxStatusNotInitialized = 1,
    brannoxStatusInvalidValue = 2,
    brannoxStatusBadParm = 3,
    brannoxStatusAllocFailed = 4,
    brannoxStatusInternalError = 5,
    brannoxStatusNotImplemented = 6,
    brannoxStatusUnknownError = 7,
};

enum brannoxDataType_t : int {
    brannoxHalf = 0,
    brannoxFloat = 1,
    brannoxInt32 = 2,
};

struct brannoxHandle;
struct brannoxTensorDescriptor;

extern "C" {

// A handle whose work goes to `queue`, which it keeps a reference to until
// brannoxDestroy. A null out pointer or a queue that is not valid:
// brannoxStatusBadParm.
brannoxStatus_t brannoxCreateWithStream(brannoxHandle** handle, cl_command_queue queue);
// The queue the handle was made on (no reference is taken).
brannoxStatus_t brannoxGetStream(brannoxHandle* handle, cl_command_queue* queue);
brannoxStatus_t brannoxDestroy(brannoxHandle* handle);

// An empty descriptor (no dimensions, float32).
brannoxStatus_t brannoxCreateTensorDescriptor(brannoxTensorDescriptor** desc);
// `nbDims` (0 to BRANNOX_DIM_MAX) sizes and strides, none of them
// negative (a size of 0 is an empty tensor); anything else leaves the
// descriptor unchanged and is
// brannoxStatusBadParm.
brannoxStatus_t brannoxSetTensorDescriptor(brannoxTensorDescriptor* desc, brannoxDataType_t dataType, int nbDims,
                                           const int* dimA, const int* strideA);
// The data type, the number of dimensions and the first `nbDimsRequested`
// sizes and strides.
brannoxStatus_t brannoxGetTensorDescriptor(const brannoxTensorDescriptor* desc, int nbDimsRequested,
                                           brannoxDataType_t* dataType, int* nbDims, int* dimA, int* strideA);
brannoxStatus_t brannoxDestroyTensorDescriptor(brannoxTensorDescriptor* desc);

} // extern "C"
