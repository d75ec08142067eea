// Element-wise tensor operations, in-place scaling and the per-channel bias
// of the primitives layer.

#include <cstdint>
#include <cstring>

#include "brannox/primitives/Internal.h"
#include "common/utils/Half.h"

using namespace BnxInternal;

namespace {

bool IsFloating(const Geometry& geometry)
{
    return geometry.dataType == brannoxFloat || geometry.dataType == brannoxHalf;
}

// A factor given in the tensor's data type, as the float the kernels take.
float FactorOf(const void* factor, brannoxDataType_t dataType)
{
    // The data type decides how many bytes are read from the caller, two for half and four
    // otherwise. Going through memcpy means the pointer needs no particular alignment.
    if (dataType == brannoxHalf) {
        uint16_t bits = 0;
        std::memcpy(&bits, factor, sizeof bits);
        return QND::HalfBitsToFloat(bits);
    }
    float value = 0.0f;
    std::memcpy(&value, factor, sizeof value);
    return value;
}

} // namespace

extern "C" {

brannoxStatus_t brannoxOpTensor(brannoxHandle* handle, brannoxTensorOp_t tensorOp, const void* alpha1,
                                const brannoxTensorDescriptor* aDesc, cl_mem A, const void* alpha2,
                                const brannoxTensorDescriptor* bDesc, cl_mem B, const void* beta,
                                const brannoxTensorDescriptor* cDesc, cl_mem C)
{
    Geometry ag, bg, cg;
    if (!handle || !alpha1 || !alpha2 || !beta || !Describe(aDesc, ag) || !Describe(bDesc, bg) ||
        !Describe(cDesc, cg) || !SameShape(ag, bg) || !SameShape(ag, cg) || !IsFloating(ag) || !Holds(A, ag) ||
        !Holds(B, bg) || !Holds(C, cg))
        return brannoxStatusBadParm;
    // Tested after the parameters, so a call with both a bad parameter and another operation
    // reports the bad parameter.
    if (tensorOp != brannoxTensorOpExp && tensorOp != brannoxTensorOpLog)
        return brannoxStatusNotImplemented;
    const KernelRef kernel = GetKernel(handle, BnxKernel::OpTensor, ag.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    // Both the source and the destination must be dense for the packed path. A gap in either one
    // needs the strides.
    const cl_int packed = ag.dense && cg.dense;
    const cl_int op = tensorOp;
    const cl_float a1 = *static_cast<const float*>(alpha1), b = *static_cast<const float*>(beta);
    const cl_uint items = cl_uint(ag.items);
    if (!SetArgs(kernel, A, C, ag.dims, ag.strides, cg.strides, packed, items, op, a1, b))
        return brannoxStatusBadParm;
    return Launch(handle, kernel, ag.items, packed);
}

brannoxStatus_t brannoxScaleTensor(brannoxHandle* handle, const brannoxTensorDescriptor* yDesc, cl_mem y,
                                   const void* alpha)
{
    Geometry yg;
    if (!handle || !alpha || !Describe(yDesc, yg) || !IsFloating(yg) || !Holds(y, yg))
        return brannoxStatusBadParm;
    const KernelRef kernel = GetKernel(handle, BnxKernel::Scale, yg.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    const cl_int packed = yg.dense;
    // Here the caller's alpha is in the tensor's own type, so for a half tensor it points to two
    // bytes. Reading it as a float would take in two bytes that do not belong to it.
    const cl_float factor = FactorOf(alpha, yg.dataType);
    const cl_uint items = cl_uint(yg.items);
    if (!SetArgs(kernel, y, yg.dims, yg.strides, packed, items, factor))
        return brannoxStatusBadParm;
    return Launch(handle, kernel, yg.items, packed);
}

brannoxStatus_t brannoxConvolutionForwardBias(brannoxHandle* handle, const void* alpha,
                                              const brannoxTensorDescriptor* bDesc, cl_mem b, const void* beta,
                                              const brannoxTensorDescriptor* yDesc, cl_mem y)
{
    Geometry bg, yg;
    // At least two dimensions are needed because the channel slot computed below would be 8 for a
    // 1-D tensor, one past the last of the eight slots.
    if (!handle || !alpha || !beta || !Describe(bDesc, bg) || !Describe(yDesc, yg) || !IsFloating(yg) ||
        bg.dataType != yg.dataType || bDesc->nbDims != yDesc->nbDims || yDesc->nbDims < 2 || !Holds(b, bg) ||
        !Holds(y, yg))
        return brannoxStatusBadParm;
    // The channel axis follows the batch axis; the bias is 1 everywhere else.
    const int channel = 8 - yDesc->nbDims + 1;
    // Sizes sit at the end of the eight slots: a 4-D tensor uses slots 4 to 7 with its channel in
    // 5, and a 2-D one has its channel in 7. The bias has to match y in that slot and be 1 in the
    // others. Its strides there are set to 0, so only the channel moves the position in the bias,
    // whatever strides the descriptor gave for the axes of size 1.
    for (int i = 0; i < 8; ++i) {
        if (i == channel ? bg.dims.s[i] != yg.dims.s[i] : bg.dims.s[i] != 1)
            return brannoxStatusBadParm;
        if (i != channel)
            bg.strides.s[i] = 0;
    }
    const KernelRef kernel = GetKernel(handle, BnxKernel::Bias, yg.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    // The number of items that share one channel value in a dense y: sizes 2, 3, 4, 5 give 4 * 5 =
    // 20, and a 2-D tensor gives 1.
    cl_uint inner = 1;
    for (int i = channel + 1; i < 8; ++i)
        inner *= yg.dims.s[i];
    // A size of 0 behind the channel makes inner 0, and the packed path is then not chosen even
    // for a dense y.
    const cl_int packed = yg.dense && inner > 0;
    const cl_uint channels = yg.dims.s[channel], channel_stride = bg.strides.s[channel];
    const cl_float a = *static_cast<const float*>(alpha);
    const cl_uint items = cl_uint(yg.items);
    if (!SetArgs(kernel, b, y, yg.dims, bg.strides, yg.strides, packed, items, inner, channels, channel_stride, a))
        return brannoxStatusBadParm;
    return Launch(handle, kernel, yg.items, packed);
}

} // extern "C"
