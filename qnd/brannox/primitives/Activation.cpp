// Activation descriptors and the activation forward call of the primitives
// layer.

#include <new>

#include "brannox/primitives/Internal.h"

using namespace BnxInternal;

namespace {

// Takes an int because the enum can hold values outside its list. The listed modes have gaps (1,
// 2, 3, 5, 8, 9), so a plain range check would let 4 through.
bool IsMode(int mode)
{
    switch (mode) {
    case brannoxActivationLogistic:
    case brannoxActivationTanh:
    case brannoxActivationRelu:
    case brannoxActivationAbs:
    case brannoxActivationLeakyRelu:
    case brannoxActivationElu:
        return true;
    }
    return false;
}

} // namespace

extern "C" {

brannoxStatus_t brannoxCreateActivationDescriptor(brannoxActivationDescriptor** desc)
{
    if (!desc)
        return brannoxStatusBadParm;
    // The non-throwing form turns a failed allocation into a status, so no exception crosses the C
    // interface; the caller's pointer is then left as it was.
    auto* made = new (std::nothrow) brannoxActivationDescriptor;
    if (!made)
        return brannoxStatusAllocFailed;
    *desc = made;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxSetActivationDescriptor(brannoxActivationDescriptor* desc, brannoxActivationMode_t mode,
                                               double alpha, double beta, double gamma)
{
    // Checked before the write, so a refused call keeps the old mode and coefficients.
    if (!desc || !IsMode(mode))
        return brannoxStatusBadParm;
    *desc = brannoxActivationDescriptor{mode, alpha, beta, gamma};
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxGetActivationDescriptor(const brannoxActivationDescriptor* desc, brannoxActivationMode_t* mode,
                                               double* alpha, double* beta, double* gamma)
{
    // Every out pointer is required, even for a coefficient the caller does not need, and nothing
    // is written if one is null.
    if (!desc || !mode || !alpha || !beta || !gamma)
        return brannoxStatusBadParm;
    *mode = desc->mode;
    *alpha = desc->alpha;
    *beta = desc->beta;
    *gamma = desc->gamma;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxDestroyActivationDescriptor(brannoxActivationDescriptor* desc)
{
    // Unlike a plain delete, a null descriptor is reported as an error.
    if (!desc)
        return brannoxStatusBadParm;
    delete desc;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxActivationForward(brannoxHandle* handle, const brannoxActivationDescriptor* activDesc,
                                         const void* alpha, const brannoxTensorDescriptor* xDesc, cl_mem x,
                                         const void* beta, const brannoxTensorDescriptor* yDesc, cl_mem y)
{
    Geometry xg, yg;
    // The order matters: the shape and buffer checks use the geometries that the two Describe
    // calls fill in.
    if (!handle || !activDesc || !alpha || !beta || !Describe(xDesc, xg) || !Describe(yDesc, yg) ||
        !SameShape(xg, yg) || !Holds(x, xg) || !Holds(y, yg))
        return brannoxStatusBadParm;
    if (xg.dataType != brannoxFloat && xg.dataType != brannoxHalf)
        return brannoxStatusBadParm;
    // Requested only after the checks, so a refused call never causes a kernel build.
    const KernelRef kernel = GetKernel(handle, BnxKernel::Activation, xg.dataType);
    if (!kernel)
        return brannoxStatusInternalError;
    // Set only when both tensors are dense; one tensor with gaps is enough to clear it.
    const cl_int packed = xg.dense && yg.dense;
    const cl_int mode = activDesc->mode;
    const cl_float coef_a = cl_float(activDesc->alpha), coef_b = cl_float(activDesc->beta);
    // Both factors are read as 32-bit floats even for half tensors, unlike the factor of
    // brannoxScaleTensor.
    const cl_float a = *static_cast<const float*>(alpha), b = *static_cast<const float*>(beta);
    const cl_uint items = cl_uint(xg.items);
    if (!SetArgs(kernel, x, y, xg.dims, xg.strides, yg.strides, packed, items, mode, coef_a, coef_b, a, b))
        return brannoxStatusBadParm;
    return Launch(handle, kernel, xg.items, packed);
}

} // extern "C"
