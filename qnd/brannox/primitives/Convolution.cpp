// Convolution descriptors, output sizes, workspace, algorithm search and
// the forward convolution of the primitives layer.

#include <algorithm>
#include <chrono>
#include <limits>

#include "brannox/primitives/Spatial.h"

using namespace BnxInternal;

namespace BnxInternal {

// Fills the four sizes and strides in the descriptor's own order and leaves the padded eight-axis
// view in `tensor.geometry`. The code below reads index 0 as the image or filter count, 1 as the
// channels, 2 and 3 as height and width.
bool Describe4(const brannoxTensorDescriptor* desc, Tensor4& tensor)
{
    if (!desc || desc->nbDims != 4 || !Describe(desc, tensor.geometry))
        return false;
    // Describe takes the data type as it comes, so the limit to float and half has to be set here;
    // the handle keeps programs for just these two.
    if (desc->dataType != brannoxFloat && desc->dataType != brannoxHalf)
        return false;
    for (int i = 0; i < 4; ++i) {
        tensor.dims.s[i] = cl_uint(desc->dims[i]);
        tensor.strides.s[i] = cl_uint(desc->strides[i]);
    }
    return true;
}

// Derives each spatial size from the padded extent, the dilated window and the step. Height 224
// with pads 3 and 3, filter height 7, step 2 and dilation 1 gives extent 230, window 7 and (230 -
// 7) / 2 + 1 = 112. When it returns false, `dims` may be partly written.
bool ConvOutputDims(const brannoxConvolutionDescriptor& conv, const Tensor4& x, const Tensor4& w, int (&dims)[4])
{
    if (x.dims.s[1] != w.dims.s[1] || w.dims.s[0] == 0 || x.dims.s[0] == 0)
        return false;
    // The cast on the first pad makes the sum 64 bits wide; two large int pads could overflow
    // otherwise.
    const int64_t pads[2] = {int64_t(conv.pad_h) + conv.pad_bottom, int64_t(conv.pad_w) + conv.pad_right};
    const int64_t steps[2] = {conv.u, conv.v};
    const int64_t dilations[2] = {conv.dilation_h, conv.dilation_w};
    dims[0] = int(x.dims.s[0]);
    dims[1] = int(w.dims.s[0]);
    for (int a = 0; a < 2; ++a) {
        const int64_t extent = int64_t(x.dims.s[2 + a]) + pads[a];
        // Dilation spreads the weights apart: 3 weights with dilation 2 cover 2 * 2 + 1 = 5
        // positions.
        const int64_t window = dilations[a] * (int64_t(w.dims.s[2 + a]) - 1) + 1;
        // This has to come before the division, which truncates toward zero: extent 4, window 5
        // and step 2 would give -1 / 2 + 1 = 1 output. A filter size of 0 needs its own test
        // because its window comes out as 0 or less and passes the comparison.
        if (w.dims.s[2 + a] == 0 || window > extent)
            return false;
        const int64_t out = (extent - window) / steps[a] + 1;
        if (out > std::numeric_limits<int>::max())
            return false;
        dims[2 + a] = int(out);
    }
    return true;
}

bool SameDims(const Tensor4& tensor, const int (&dims)[4])
{
    for (int i = 0; i < 4; ++i)
        if (int64_t(tensor.dims.s[i]) != dims[i])
            return false;
    return true;
}

// Sizes the workspace for one image, not for the batch, since Column refills it per image.
// Elements count as floats even for half tensors. Filters of 3x3x3 over a 32x32 output need 27 *
// 1024 * 4 = 110592 bytes.
uint64_t ColumnBytes(const Tensor4& w, const int (&out)[4])
{
    return uint64_t(w.dims.s[1]) * w.dims.s[2] * w.dims.s[3] * uint64_t(out[2]) * uint64_t(out[3]) * sizeof(float);
}

// Serves both the plain forward call and fusion plans. A null `b` means no bias, and mode 0 is
// what callers pass for no activation. Shapes, data types and buffer sizes are not checked again
// here, so callers must have done it.
brannoxStatus_t LaunchDirect(brannoxHandle* handle, const brannoxConvolutionDescriptor& conv, const Tensor4& x,
                             cl_mem xm, const Tensor4& w, cl_mem wm, const Tensor4* b, cl_mem bm, const Tensor4& y,
                             cl_mem ym, int mode, float act_a, float act_b, float alpha, float beta)
{
    const KernelRef kernel = GetKernel(handle, BnxKernel::ConvTiled, y.geometry.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    const cl_int4 geometry = {{conv.pad_h, conv.pad_w, conv.u, conv.v}};
    const cl_int2 dilation = {{conv.dilation_h, conv.dilation_w}};
    // Without a bias the kernel still needs a buffer to bind: it never reads it.
    const cl_mem bias = b ? bm : wm;
    // A bias is shaped (1, K, 1, 1), so the stride of axis 1 is the one that steps through it.
    const cl_uint bias_stride = b ? b->strides.s[1] : 0;
    const cl_int has_bias = b != nullptr;
    // A work item per tile of eight output channels by two rows of eight positions.
    const uint64_t work = uint64_t(y.dims.s[0]) * ((uint64_t(y.dims.s[1]) + 7) / 8) *
                          ((uint64_t(y.dims.s[2]) + 1) / 2) * ((uint64_t(y.dims.s[3]) + 7) / 8);
    // The kernel takes the count as a 32-bit argument. An output of 1x64x56x56 makes 8 * 28 * 7 =
    // 1568 tiles.
    if (work > std::numeric_limits<cl_uint>::max())
        return brannoxStatusBadParm;
    const cl_uint items = cl_uint(work);
    if (!SetArgs(kernel, xm, wm, bias, ym, x.dims, x.strides, w.dims, w.strides, y.dims, y.strides, geometry,
                 dilation, bias_stride, has_bias, cl_int(mode), act_a, act_b, alpha, beta, items))
        return brannoxStatusBadParm;
    return LaunchSpread(handle, kernel, work);
}

} // namespace BnxInternal

namespace {

// The tensors of one forward call, checked against each other.
struct ConvCall
{
    Tensor4 x, w, y;
    // Output sizes computed by ConvOutputDims; once Check succeeds they equal the sizes of `y`.
    int out[4] = {};
};

bool Check(const brannoxConvolutionDescriptor* conv, const brannoxTensorDescriptor* xDesc,
           const brannoxTensorDescriptor* wDesc, const brannoxTensorDescriptor* yDesc, ConvCall& call)
{
    if (!conv || !Describe4(xDesc, call.x) || !Describe4(wDesc, call.w) || !Describe4(yDesc, call.y))
        return false;
    // The kernels are picked by the data type of `y` alone, so the three tensors must agree on it.
    if (call.x.geometry.dataType != call.w.geometry.dataType || call.x.geometry.dataType != call.y.geometry.dataType)
        return false;
    // The order matters: ConvOutputDims fills `call.out`, which SameDims then compares with `y`.
    return ConvOutputDims(*conv, call.x, call.w, call.out) && SameDims(call.y, call.out);
}

// Runs two kernels per image: the first gathers input into the workspace, the second combines the
// workspace with the filters into `y`. It returns once the work is queued. If a launch fails
// midway, the earlier images stay queued.
brannoxStatus_t Column(brannoxHandle* handle, const brannoxConvolutionDescriptor& conv, const ConvCall& call,
                       cl_mem x, cl_mem w, cl_mem y, cl_mem workspace, float alpha, float beta)
{
    const KernelRef gather = GetKernel(handle, BnxKernel::Im2Col, call.y.geometry.dataType);
    const KernelRef multiply = GetKernel(handle, BnxKernel::ColConv, call.y.geometry.dataType);
    if (!gather || !multiply)
        return brannoxStatusInternalError;
    // With 64 filters of 3x3x3 and a 32x32 output there are 1024 positions and 27 rows, so 27648
    // items are gathered and 65536 produced per image.
    const uint64_t positions = uint64_t(call.out[2]) * uint64_t(call.out[3]);
    const uint64_t rows = uint64_t(call.w.dims.s[1]) * call.w.dims.s[2] * call.w.dims.s[3];
    const uint64_t gathered = rows * positions, produced = uint64_t(call.out[1]) * positions;
    if (gathered > std::numeric_limits<cl_uint>::max())
        return brannoxStatusBadParm;
    const cl_int4 geometry = {{conv.pad_h, conv.pad_w, conv.u, conv.v}};
    const cl_int2 dilation = {{conv.dilation_h, conv.dilation_w}};
    // Every image reuses the same workspace, so a gather must not start before the multiply of the
    // previous image is done. The launches pass no events; this order rests on the queue running
    // its commands in order.
    for (cl_uint image = 0; image < call.x.dims.s[0]; ++image) {
        const cl_uint gather_items = cl_uint(gathered), multiply_items = cl_uint(produced);
        // OpenCL captures argument values when a kernel is enqueued, so setting them again for the
        // next image leaves queued launches untouched.
        if (!SetArgs(gather, x, workspace, call.x.dims, call.x.strides, call.w.dims, call.y.dims, geometry, dilation,
                     image, gather_items) ||
            !SetArgs(multiply, workspace, w, y, call.w.dims, call.w.strides, call.y.dims, call.y.strides, image,
                     alpha, beta, multiply_items))
            return brannoxStatusBadParm;
        brannoxStatus_t status = Launch(handle, gather, gathered, false);
        if (status == brannoxStatusSuccess)
            status = Launch(handle, multiply, produced, false);
        if (status != brannoxStatusSuccess)
            return status;
    }
    return brannoxStatusSuccess;
}

// Picks the implementation for `algo`. The direct path ignores the workspace, so it may be null
// there; any algorithm other than these two is refused.
brannoxStatus_t Forward(brannoxHandle* handle, const brannoxConvolutionDescriptor& conv, const ConvCall& call,
                        cl_mem x, cl_mem w, brannoxConvFwdAlgorithm_t algo, cl_mem y, cl_mem workspace,
                        size_t workspace_size, float alpha, float beta)
{
    if (algo == brannoxConvolutionFwdAlgoDirect)
        return LaunchDirect(handle, conv, call.x, x, call.w, w, nullptr, nullptr, call.y, y, 0, 0.0f, 0.0f, alpha,
                            beta);
    if (algo != brannoxConvolutionFwdAlgoIm2Col)
        return brannoxStatusBadParm;
    const uint64_t need = ColumnBytes(call.w, call.out);
    size_t size = 0;
    // Both the size the caller states and the real size of the buffer must cover the need. The
    // null test comes before the query on the buffer.
    if (workspace_size < need || !workspace ||
        clGetMemObjectInfo(workspace, CL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS || size < need)
        return brannoxStatusBadParm;
    return Column(handle, conv, call, x, w, y, workspace, alpha, beta);
}

} // namespace

extern "C" {

// A new descriptor has no pads and steps and dilations of 1, so it is usable before any init call.
// The caller owns it and frees it with brannoxDestroyConvolutionDescriptor.
brannoxStatus_t brannoxCreateConvolutionDescriptor(brannoxConvolutionDescriptor** desc)
{
    if (!desc)
        return brannoxStatusBadParm;
    *desc = new (std::nothrow) brannoxConvolutionDescriptor();
    return *desc ? brannoxStatusSuccess : brannoxStatusAllocFailed;
}

// Steps and dilations must be at least 1, which keeps the division in ConvOutputDims away from
// zero. The end pads are set equal to the start pads. Refused values leave the descriptor
// unchanged.
brannoxStatus_t brannoxInitConvolutionDescriptor(brannoxConvolutionDescriptor* desc, brannoxConvolutionMode_t mode,
                                                 int pad_h, int pad_w, int u, int v, int dilation_h, int dilation_w)
{
    if (!desc || mode != brannoxConvolution || pad_h < 0 || pad_w < 0 || u < 1 || v < 1 || dilation_h < 1 ||
        dilation_w < 1)
        return brannoxStatusBadParm;
    *desc = brannoxConvolutionDescriptor{mode, pad_h, pad_w, u, v, dilation_h, dilation_w, pad_h, pad_w};
    return brannoxStatusSuccess;
}

// Call this after brannoxInitConvolutionDescriptor, which overwrites both end pads.
brannoxStatus_t brannoxSetConvolutionEndPads(brannoxConvolutionDescriptor* desc, int pad_bottom, int pad_right)
{
    if (!desc || pad_bottom < 0 || pad_right < 0)
        return brannoxStatusBadParm;
    desc->pad_bottom = pad_bottom;
    desc->pad_right = pad_right;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxDestroyConvolutionDescriptor(brannoxConvolutionDescriptor* desc)
{
    delete desc;
    return brannoxStatusSuccess;
}

// The four results are written only after all checks pass. The filter tensor is named `f` because
// `w` is the output width.
brannoxStatus_t brannoxGetConvolutionForwardOutputDim(const brannoxConvolutionDescriptor* convDesc,
                                                      const brannoxTensorDescriptor* xDesc,
                                                      const brannoxTensorDescriptor* wDesc, int* n, int* c, int* h,
                                                      int* w)
{
    Tensor4 x, f;
    int out[4];
    if (!convDesc || !n || !c || !h || !w || !Describe4(xDesc, x) || !Describe4(wDesc, f) ||
        !ConvOutputDims(*convDesc, x, f, out))
        return brannoxStatusBadParm;
    *n = out[0];
    *c = out[1];
    *h = out[2];
    *w = out[3];
    return brannoxStatusSuccess;
}

// Takes the filter descriptor before the input one, unlike the other calls here. The size is what
// the column algorithm needs; the direct one works without it.
brannoxStatus_t brannoxConvolutionForwardGetWorkSpaceSize(brannoxHandle* handle, const brannoxTensorDescriptor* wDesc,
                                                          const brannoxTensorDescriptor* xDesc,
                                                          const brannoxConvolutionDescriptor* convDesc,
                                                          const brannoxTensorDescriptor* yDesc, size_t* workSpaceSize)
{
    ConvCall call;
    if (!handle || !workSpaceSize || !Check(convDesc, xDesc, wDesc, yDesc, call))
        return brannoxStatusBadParm;
    *workSpaceSize = size_t(ColumnBytes(call.w, call.out));
    return brannoxStatusSuccess;
}

// Ranks the usable algorithms and returns at most `requestAlgoCount` of them. Without the
// exhaustive search nothing is launched and the times stay 0. With it, the candidates really run,
// so `y` is overwritten and the call blocks until they finish.
brannoxStatus_t brannoxFindConvolutionForwardAlgorithm(
    brannoxHandle* handle, const brannoxTensorDescriptor* xDesc, cl_mem x, const brannoxTensorDescriptor* wDesc,
    cl_mem w, const brannoxConvolutionDescriptor* convDesc, const brannoxTensorDescriptor* yDesc, cl_mem y,
    int requestAlgoCount, int* returnedAlgoCount, brannoxConvAlgoPerf_t* perfResults, cl_mem workSpace,
    size_t workSpaceSize, bool exhaustiveSearch)
{
    ConvCall call;
    if (!handle || !returnedAlgoCount || !perfResults || requestAlgoCount < 1 ||
        !Check(convDesc, xDesc, wDesc, yDesc, call) || !Holds(x, call.x.geometry) || !Holds(w, call.w.geometry) ||
        !Holds(y, call.y.geometry))
        return brannoxStatusBadParm;
    const uint64_t column = ColumnBytes(call.w, call.out);
    // Candidates in the plain ranking: the direct algorithm (its tiles keep
    // the sums in registers and need no workspace), then the column
    // algorithm where its workspace fits.
    brannoxConvAlgoPerf_t candidates[2];
    int count = 0;
    size_t size = 0;
    candidates[count++] = {brannoxConvolutionFwdAlgoDirect, 0.0f, 0};
    // A workspace that is missing or too small is no error here: the column algorithm just drops
    // out and the direct one remains.
    if (workSpace && workSpaceSize >= column &&
        clGetMemObjectInfo(workSpace, CL_MEM_SIZE, sizeof size, &size, nullptr) == CL_SUCCESS && size >= column)
        candidates[count++] = {brannoxConvolutionFwdAlgoIm2Col, 0.0f, size_t(column)};
    if (exhaustiveSearch) {
        const float alpha = 1.0f, beta = 0.0f;
        for (int i = 0; i < count; ++i) {
            // Once to build the kernels, once timed.
            for (int pass = 0; pass < 2; ++pass) {
                const auto start = std::chrono::steady_clock::now();
                // The second pass overwrites the time of the first, so kernel builds and work
                // queued earlier by the caller do not count.
                brannoxStatus_t status = Forward(handle, *convDesc, call, x, w, candidates[i].fwd_algo, y, workSpace,
                                                 workSpaceSize, alpha, beta);
                // Launches return before the device is done; without the wait, the time would
                // cover little more than the enqueue.
                if (status == brannoxStatusSuccess && clFinish(handle->queue) != CL_SUCCESS)
                    status = brannoxStatusInternalError;
                if (status != brannoxStatusSuccess)
                    return status;
                candidates[i].time =
                    std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
        }
        // Being stable, the sort keeps the direct algorithm first when times are equal.
        std::stable_sort(candidates, candidates + count,
                         [](const brannoxConvAlgoPerf_t& a, const brannoxConvAlgoPerf_t& b) { return a.time < b.time; });
    }
    *returnedAlgoCount = std::min(count, requestAlgoCount);
    // Cutting the list after the sort means that a request for one result gets the fastest
    // measured.
    std::copy(candidates, candidates + *returnedAlgoCount, perfResults);
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxConvolutionForward(brannoxHandle* handle, const void* alpha,
                                          const brannoxTensorDescriptor* xDesc, cl_mem x,
                                          const brannoxTensorDescriptor* wDesc, cl_mem w,
                                          const brannoxConvolutionDescriptor* convDesc,
                                          brannoxConvFwdAlgorithm_t algo, const void* beta,
                                          const brannoxTensorDescriptor* yDesc, cl_mem y, cl_mem workSpace,
                                          size_t workSpaceSize)
{
    ConvCall call;
    if (!handle || !alpha || !beta || !Check(convDesc, xDesc, wDesc, yDesc, call) || !Holds(x, call.x.geometry) ||
        !Holds(w, call.w.geometry) || !Holds(y, call.y.geometry))
        return brannoxStatusBadParm;
    // Both scalars are read as float, for half tensors too, so the pointers must refer to floats.
    return Forward(handle, *convDesc, call, x, w, algo, y, workSpace, workSpaceSize,
                   *static_cast<const float*>(alpha), *static_cast<const float*>(beta));
}

} // extern "C"
