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

enum brannoxConvolutionMode_t : int {
    brannoxConvolution = 0, // cross-correlation, as the networks store their filters
};

// Forward algorithms: direct reads the input through the window; the
// column algorithm first gathers each image's windows into the workspace.
enum brannoxConvFwdAlgorithm_t : int {
    brannoxConvolutionFwdAlgoDirect = 0,
    brannoxConvolutionFwdAlgoIm2Col = 1,
};

struct brannoxConvAlgoPerf_t
{
    brannoxConvFwdAlgorithm_t fwd_algo;
    float time;    // milliseconds, measured by the exhaustive search only
    size_t memory; // workspace bytes the algorithm needs
};

enum brannoxPoolingMode_t : int {
    brannoxPoolingMax = 0,
    brannoxPoolingAverage = 1, // over the window's cells inside the input
};

enum brannoxFusionDirection_t : int {
    brannoxVerticalFusion = 0,
};

struct brannoxHandle;
struct brannoxTensorDescriptor;
struct brannoxActivationDescriptor;
struct brannoxConvolutionDescriptor;
struct brannoxPoolingDescriptor;
struct brannoxFusionPlanDescriptor;
struct brannoxFusionOpDescriptor;
struct brannoxOperatorArgs;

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

// Two-dimensional convolutions of 4-D float tensors (N, C, H, W), any
// strides, one group. Pads are applied before and after; strides and
// dilations are at least 1 and pads not negative, else
// brannoxStatusBadParm.
brannoxStatus_t brannoxCreateConvolutionDescriptor(brannoxConvolutionDescriptor** desc);
brannoxStatus_t brannoxInitConvolutionDescriptor(brannoxConvolutionDescriptor* desc, brannoxConvolutionMode_t mode,
                                                 int pad_h, int pad_w, int u, int v, int dilation_h, int dilation_w);
// Pads after each axis that differ from those before (set again by every
// brannoxInitConvolutionDescriptor); not negative, else brannoxStatusBadParm.
brannoxStatus_t brannoxSetConvolutionEndPads(brannoxConvolutionDescriptor* desc, int pad_bottom, int pad_right);
brannoxStatus_t brannoxDestroyConvolutionDescriptor(brannoxConvolutionDescriptor* desc);
// (N, K, (H + pad + end pad - dilation (kH - 1) - 1) / u + 1, likewise for W) for
// an input (N, C, H, W) and filters (K, C, kH, kW); a window larger than
// the padded input, or channels that differ: brannoxStatusBadParm.
brannoxStatus_t brannoxGetConvolutionForwardOutputDim(const brannoxConvolutionDescriptor* convDesc,
                                                      const brannoxTensorDescriptor* xDesc,
                                                      const brannoxTensorDescriptor* wDesc, int* n, int* c, int* h,
                                                      int* w);
// The largest workspace any algorithm needs for these tensors.
brannoxStatus_t brannoxConvolutionForwardGetWorkSpaceSize(brannoxHandle* handle, const brannoxTensorDescriptor* wDesc,
                                                          const brannoxTensorDescriptor* xDesc,
                                                          const brannoxConvolutionDescriptor* convDesc,
                                                          const brannoxTensorDescriptor* yDesc, size_t* workSpaceSize);
// Up to `requestAlgoCount` algorithms, best first, among those whose
// workspace fits `workSpaceSize`. The plain search ranks without running;
// the exhaustive one runs each candidate into y, waits and ranks by time.
brannoxStatus_t brannoxFindConvolutionForwardAlgorithm(
    brannoxHandle* handle, const brannoxTensorDescriptor* xDesc, cl_mem x, const brannoxTensorDescriptor* wDesc,
    cl_mem w, const brannoxConvolutionDescriptor* convDesc, const brannoxTensorDescriptor* yDesc, cl_mem y,
    int requestAlgoCount, int* returnedAlgoCount, brannoxConvAlgoPerf_t* perfResults, cl_mem workSpace,
    size_t workSpaceSize, bool exhaustiveSearch);
// y = alpha * conv(x, w) + beta * y; the workspace must hold what the
// algorithm needs.
brannoxStatus_t brannoxConvolutionForward(brannoxHandle* handle, const void* alpha,
                                          const brannoxTensorDescriptor* xDesc, cl_mem x,
                                          const brannoxTensorDescriptor* wDesc, cl_mem w,
                                          const brannoxConvolutionDescriptor* convDesc,
                                          brannoxConvFwdAlgorithm_t algo, const void* beta,
                                          const brannoxTensorDescriptor* yDesc, cl_mem y, cl_mem workSpace,
                                          size_t workSpaceSize);

// Pooling of 4-D float tensors over windows of at least 1 x 1 with strides
// of at least 1 and pads below the window.
brannoxStatus_t brannoxCreatePoolingDescriptor(brannoxPoolingDescriptor** desc);
brannoxStatus_t brannoxSet2dPoolingDescriptor(brannoxPoolingDescriptor* desc, brannoxPoolingMode_t mode,
                                              int windowHeight, int windowWidth, int pad_h, int pad_w, int u, int v);
// The rest of a pooling window's geometry, after brannoxSet2dPoolingDescriptor
// (which resets it): pads after each axis, dilations of at least 1, the
// output size rounded up (the last window must start inside the input or
// its leading pad), and averages that count the pads' cells (those inside
// the pads, not the cells a rounded-up window reaches past them). Pads are
// below the dilated window, else brannoxStatusBadParm.
brannoxStatus_t brannoxSet2dPoolingDescriptorExtent(brannoxPoolingDescriptor* desc, int pad_bottom, int pad_right,
                                                    int dilation_h, int dilation_w, bool ceil_mode,
                                                    bool count_include_pad);
brannoxStatus_t brannoxGetPoolingForwardOutputDim(const brannoxPoolingDescriptor* poolDesc,
                                                  const brannoxTensorDescriptor* xDesc, int* n, int* c, int* h,
                                                  int* w);
brannoxStatus_t brannoxPoolingForward(brannoxHandle* handle, const brannoxPoolingDescriptor* poolDesc,
                                      const void* alpha, const brannoxTensorDescriptor* xDesc, cl_mem x,
                                      const void* beta, const brannoxTensorDescriptor* yDesc, cl_mem y,
                                      bool do_backward, cl_mem workSpace, size_t workSpaceSize);
brannoxStatus_t brannoxDestroyPoolingDescriptor(brannoxPoolingDescriptor* desc);

// Fusion plans: a convolution, then optionally a bias, then optionally an
// activation, run as one kernel. Operators are added in that order (any
// other order, or a second of a kind, is brannoxStatusBadParm when added);
// the plan copies the descriptors it is given.
brannoxStatus_t brannoxCreateFusionPlan(brannoxFusionPlanDescriptor** plan, brannoxFusionDirection_t direction,
                                        const brannoxTensorDescriptor* inputDesc);
brannoxStatus_t brannoxCreateOpConvForward(brannoxFusionPlanDescriptor* plan, brannoxFusionOpDescriptor** convOp,
                                           const brannoxConvolutionDescriptor* convDesc,
                                           const brannoxTensorDescriptor* wDesc);
brannoxStatus_t brannoxCreateOpBiasForward(brannoxFusionPlanDescriptor* plan, brannoxFusionOpDescriptor** biasOp,
                                           const brannoxTensorDescriptor* bDesc);
// Mode 0 adds the activation step as the identity.
brannoxStatus_t brannoxCreateOpActivationForward(brannoxFusionPlanDescriptor* plan,
                                                 brannoxFusionOpDescriptor** activOp, brannoxActivationMode_t mode);
// A plan without a convolution cannot compile: brannoxStatusBadParm.
brannoxStatus_t brannoxCompileFusionPlan(brannoxHandle* handle, brannoxFusionPlanDescriptor* plan);
brannoxStatus_t brannoxCreateOperatorArgs(brannoxOperatorArgs** args);
brannoxStatus_t brannoxSetOpArgsConvForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* convOp,
                                            const void* alpha, const void* beta, cl_mem w);
brannoxStatus_t brannoxSetOpArgsBiasForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* biasOp,
                                            const void* alpha, const void* beta, cl_mem bias);
brannoxStatus_t brannoxSetOpArgsActivForward(brannoxOperatorArgs* args, const brannoxFusionOpDescriptor* activOp,
                                             const void* alpha, const void* beta, double activAlpha,
                                             double activBeta, double activGamma);
// y = act(conv(x, w) + b) for a compiled plan whose every operator has its
// arguments set.
brannoxStatus_t brannoxExecuteFusionPlan(brannoxHandle* handle, const brannoxFusionPlanDescriptor* plan,
                                         const brannoxTensorDescriptor* inputDesc, cl_mem x,
                                         const brannoxTensorDescriptor* outputDesc, cl_mem y,
                                         brannoxOperatorArgs* args);
brannoxStatus_t brannoxDestroyOperatorArgs(brannoxOperatorArgs* args);
brannoxStatus_t brannoxDestroyFusionPlan(brannoxFusionPlanDescriptor* plan);

} // extern "C"
