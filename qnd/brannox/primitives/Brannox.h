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

// Element-wise activations: y = alpha * f(x) + beta * y.
enum brannoxActivationMode_t : int {
    brannoxActivationLogistic = 1, // 1 / (1 + e^-x)
    brannoxActivationTanh = 2,     // beta_d * tanh(alpha_d * x)
    brannoxActivationRelu = 3,     // max(x, 0); NaN stays NaN
    brannoxActivationAbs = 5,      // |x|
    brannoxActivationLeakyRelu = 8, // x, or alpha_d * x below 0
    brannoxActivationElu = 9,      // x, or alpha_d * (e^x - 1) below 0
};

// Element-wise tensor operations of brannoxOpTensor.
enum brannoxTensorOp_t : int {
    brannoxTensorOpExp = 4, // e^(alpha1 * A)
    brannoxTensorOpLog = 6, // ln(alpha1 * A)
};

struct brannoxHandle;
struct brannoxTensorDescriptor;
struct brannoxActivationDescriptor;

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

// Activation descriptors: a mode of brannoxActivationMode_t and its
// coefficients (alpha_d, beta_d; gamma is kept and unused). A mode out of
// the list is brannoxStatusBadParm.
brannoxStatus_t brannoxCreateActivationDescriptor(brannoxActivationDescriptor** desc);
brannoxStatus_t brannoxSetActivationDescriptor(brannoxActivationDescriptor* desc, brannoxActivationMode_t mode,
                                               double alpha, double beta, double gamma);
brannoxStatus_t brannoxGetActivationDescriptor(const brannoxActivationDescriptor* desc, brannoxActivationMode_t* mode,
                                               double* alpha, double* beta, double* gamma);
brannoxStatus_t brannoxDestroyActivationDescriptor(brannoxActivationDescriptor* desc);

// The compute calls enqueue one kernel on the handle's queue and never
// wait. Tensors are a descriptor and a buffer; the scaling factors point to
// 32-bit floats, and a factor of 0 leaves its term out entirely (the old
// output is then not read, so NaN or infinity there does not leak in).
// Descriptors of one call must agree in data type (float32 or float16) and
// dimensions, else brannoxStatusBadParm; their strides may differ. The
// first call of a kind on a handle builds its kernel (a failed build is
// brannoxStatusInternalError).

// y = alpha * f(x) + beta * y, f chosen by the activation descriptor.
brannoxStatus_t brannoxActivationForward(brannoxHandle* handle, const brannoxActivationDescriptor* activDesc,
                                         const void* alpha, const brannoxTensorDescriptor* xDesc, cl_mem x,
                                         const void* beta, const brannoxTensorDescriptor* yDesc, cl_mem y);
// C = op(alpha1 * A) + beta * C for the one-operand operations 4 and 6; the
// second operand must match A's descriptor and is not read. Any other
// operation is brannoxStatusNotImplemented.
brannoxStatus_t brannoxOpTensor(brannoxHandle* handle, brannoxTensorOp_t tensorOp, const void* alpha1,
                                const brannoxTensorDescriptor* aDesc, cl_mem A, const void* alpha2,
                                const brannoxTensorDescriptor* bDesc, cl_mem B, const void* beta,
                                const brannoxTensorDescriptor* cDesc, cl_mem C);
// y = alpha * y in place; `alpha` in the tensor's data type (a 32-bit float,
// or the 16 bits of a half).
brannoxStatus_t brannoxScaleTensor(brannoxHandle* handle, const brannoxTensorDescriptor* yDesc, cl_mem y,
                                   const void* alpha);
// y[n, c, ...] += alpha * b[c] in place, for a bias described as (1, C, 1,
// 1) against y's (N, C, H, W) (the same rank, 1 everywhere but the channel
// axis); beta is not used.
brannoxStatus_t brannoxConvolutionForwardBias(brannoxHandle* handle, const void* alpha,
                                              const brannoxTensorDescriptor* bDesc, cl_mem b, const void* beta,
                                              const brannoxTensorDescriptor* yDesc, cl_mem y);

} // extern "C"
