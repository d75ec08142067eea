#pragma once

// What the convolution, pooling and fusion calls share: 4-D tensors as the
// spatial kernels address them, and the output sizes of a convolution.

#include "brannox/primitives/Internal.h"

namespace BnxInternal {

// A 4-D float or half tensor: sizes and strides (N, C, H, W) and the
// checked geometry of the descriptor.
struct Tensor4
{
    cl_uint4 dims{};
    cl_uint4 strides{};
    Geometry geometry;
};

// False unless the descriptor is a valid 4-D float or half tensor.
bool Describe4(const brannoxTensorDescriptor* desc, Tensor4& tensor);
// The output sizes of the convolution of x by w; false when they do not
// fit (no positive output, channels that differ, overflow).
bool ConvOutputDims(const brannoxConvolutionDescriptor& conv, const Tensor4& x, const Tensor4& w, int (&dims)[4]);
bool SameDims(const Tensor4& tensor, const int (&dims)[4]);
// The column algorithm's workspace for one image, in bytes.
uint64_t ColumnBytes(const Tensor4& w, const int (&out)[4]);

// Enqueues y = alpha * act(conv(x, w) + b) + beta * y with the direct
// kernel; `bias` null for none, mode 0 for no activation.
brannoxStatus_t LaunchDirect(brannoxHandle* handle, const brannoxConvolutionDescriptor& conv, const Tensor4& x,
                             cl_mem xm, const Tensor4& w, cl_mem wm, const Tensor4* b, cl_mem bm, const Tensor4& y,
                             cl_mem ym, int mode, float act_a, float act_b, float alpha, float beta);

} // namespace BnxInternal
