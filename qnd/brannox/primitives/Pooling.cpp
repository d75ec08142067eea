// Pooling descriptors, output sizes and the forward pooling of the
// primitives layer.

#include <cstdint>
#include <limits>
#include <new>

#include "brannox/primitives/Spatial.h"

using namespace BnxInternal;

namespace {

// The span of input a window covers: 3 items at dilation 2 reach over 2 * (3 - 1) + 1 = 5. The
// product is taken in 64 bits, so large int arguments do not overflow before the callers compare
// the result with their limits.
int64_t DilatedWindow(int window, int dilation)
{
    return int64_t(dilation) * (window - 1) + 1;
}

// Batch and channel sizes pass through unchanged, and only the two spatial sizes are computed. On
// failure dims may be partly written, so callers must not use it then.
bool PoolOutputDims(const brannoxPoolingDescriptor& pool, const Tensor4& x, int (&dims)[4])
{
    dims[0] = int(x.dims.s[0]);
    dims[1] = int(x.dims.s[1]);
    const int64_t windows[2] = {DilatedWindow(pool.window_h, pool.dilation_h),
                                DilatedWindow(pool.window_w, pool.dilation_w)};
    const int64_t begins[2] = {pool.pad_h, pool.pad_w};
    const int64_t ends[2] = {pool.pad_bottom, pool.pad_right};
    const int64_t steps[2] = {pool.u, pool.v};
    for (int a = 0; a < 2; ++a) {
        const int64_t size = int64_t(x.dims.s[2 + a]);
        const int64_t extent = size + begins[a] + ends[a];
        // This check also keeps the numerator below from going negative, so the plain division
        // gives at least one window.
        if (windows[a] > extent)
            return false;
        int64_t out = (extent - windows[a]) / steps[a] + 1;
        if (pool.ceil_mode) {
            // Rounds the division up, so that a last, partly filled window counts. Size 6, window
            // 3, step 2 and no pads give (3 + 1) / 2 + 1 = 3 windows, where rounding down gives 2.
            // With size 4, window 2, pads of 1 and step 3 the result is also 3, but the third
            // window would start at 6, past the 5 items of leading pad and data, so it is dropped.
            out = (extent - windows[a] + steps[a] - 1) / steps[a] + 1;
            // No window may start in the trailing pad or past it.
            if ((out - 1) * steps[a] >= size + begins[a])
                --out;
        }
        if (out > std::numeric_limits<int>::max())
            return false;
        dims[2 + a] = int(out);
    }
    return true;
}

} // namespace

extern "C" {

brannoxStatus_t brannoxCreatePoolingDescriptor(brannoxPoolingDescriptor** desc)
{
    if (!desc)
        return brannoxStatusBadParm;
    *desc = new (std::nothrow) brannoxPoolingDescriptor();
    return *desc ? brannoxStatusSuccess : brannoxStatusAllocFailed;
}

// Replaces the whole descriptor and makes the trailing pads equal to the leading ones. What
// brannoxSet2dPoolingDescriptorExtent stored earlier is lost, so that call has to come after this
// one. A leading pad must be smaller than its window, so the first window reaches past the pad.
brannoxStatus_t brannoxSet2dPoolingDescriptor(brannoxPoolingDescriptor* desc, brannoxPoolingMode_t mode,
                                              int windowHeight, int windowWidth, int pad_h, int pad_w, int u, int v)
{
    if (!desc || (mode != brannoxPoolingMax && mode != brannoxPoolingAverage) || windowHeight < 1 ||
        windowWidth < 1 || pad_h < 0 || pad_w < 0 || pad_h >= windowHeight || pad_w >= windowWidth || u < 1 || v < 1)
        return brannoxStatusBadParm;
    *desc = brannoxPoolingDescriptor{mode, windowHeight, windowWidth, pad_h, pad_w, u, v, pad_h, pad_w};
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxSet2dPoolingDescriptorExtent(brannoxPoolingDescriptor* desc, int pad_bottom, int pad_right,
                                                    int dilation_h, int dilation_w, bool ceil_mode,
                                                    bool count_include_pad)
{
    if (!desc || dilation_h < 1 || dilation_w < 1 || pad_bottom < 0 || pad_right < 0)
        return brannoxStatusBadParm;
    // The pads are measured against the dilated window, not the plain one: a window of 3 at
    // dilation 2 spans 5 and allows pads up to 4. The leading pads are checked again because a new
    // dilation changes the span they were accepted for. Nothing is stored until all checks have
    // passed, so a rejected call leaves the descriptor as it was.
    const int64_t window_h = DilatedWindow(desc->window_h, dilation_h);
    const int64_t window_w = DilatedWindow(desc->window_w, dilation_w);
    if (window_h > std::numeric_limits<int>::max() || window_w > std::numeric_limits<int>::max() ||
        desc->pad_h >= window_h || desc->pad_w >= window_w || pad_bottom >= window_h || pad_right >= window_w)
        return brannoxStatusBadParm;
    desc->pad_bottom = pad_bottom;
    desc->pad_right = pad_right;
    desc->dilation_h = dilation_h;
    desc->dilation_w = dilation_w;
    desc->ceil_mode = ceil_mode;
    desc->count_include_pad = count_include_pad;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxGetPoolingForwardOutputDim(const brannoxPoolingDescriptor* poolDesc,
                                                  const brannoxTensorDescriptor* xDesc, int* n, int* c, int* h,
                                                  int* w)
{
    Tensor4 x;
    int out[4];
    // The order of the tests matters: Describe4 has to fill x before PoolOutputDims reads it. The
    // four results are written only when everything has passed.
    if (!poolDesc || !n || !c || !h || !w || !Describe4(xDesc, x) || !PoolOutputDims(*poolDesc, x, out))
        return brannoxStatusBadParm;
    *n = out[0];
    *c = out[1];
    *h = out[2];
    *w = out[3];
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxPoolingForward(brannoxHandle* handle, const brannoxPoolingDescriptor* poolDesc,
                                      const void* alpha, const brannoxTensorDescriptor* xDesc, cl_mem x,
                                      const void* beta, const brannoxTensorDescriptor* yDesc, cl_mem y,
                                      bool do_backward, cl_mem, size_t)
{
    Tensor4 xt, yt;
    int out[4];
    // The output descriptor must have exactly the sizes PoolOutputDims computes, so the caller
    // cannot ask for a larger or smaller result. A request with do_backward set is refused, and
    // the two trailing unnamed arguments are ignored.
    if (!handle || !poolDesc || !alpha || !beta || do_backward || !Describe4(xDesc, xt) || !Describe4(yDesc, yt) ||
        xt.geometry.dataType != yt.geometry.dataType || !PoolOutputDims(*poolDesc, xt, out) || !SameDims(yt, out) ||
        !Holds(x, xt.geometry) || !Holds(y, yt.geometry))
        return brannoxStatusBadParm;
    const KernelRef kernel = GetKernel(handle, BnxKernel::Pool, yt.geometry.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    // The settings are packed by position, height before width, and SetArgs passes them in a fixed
    // order. A change of either order has to be made in the pooling kernel as well.
    const cl_int4 window = {{poolDesc->window_h, poolDesc->window_w, poolDesc->pad_h, poolDesc->pad_w}};
    const cl_int4 extent = {{poolDesc->pad_bottom, poolDesc->pad_right, poolDesc->dilation_h, poolDesc->dilation_w}};
    const cl_int2 stride = {{poolDesc->u, poolDesc->v}};
    const cl_int mode = poolDesc->mode, count_pads = poolDesc->count_include_pad;
    // Both factors are read as float even when the tensors are half, unlike the factor of
    // brannoxScaleTensor.
    const cl_float a = *static_cast<const float*>(alpha), b = *static_cast<const float*>(beta);
    const cl_uint items = cl_uint(yt.geometry.items);
    if (!SetArgs(kernel, x, y, xt.dims, xt.strides, yt.dims, yt.strides, window, extent, stride, mode, count_pads,
                 a, b, items))
        return brannoxStatusBadParm;
    return Launch(handle, kernel, yt.geometry.items, false);
}

// Deleting null does nothing, so a null descriptor succeeds here, whereas
// brannoxDestroyTensorDescriptor rejects it.
brannoxStatus_t brannoxDestroyPoolingDescriptor(brannoxPoolingDescriptor* desc)
{
    delete desc;
    return brannoxStatusSuccess;
}

} // extern "C"
