// Tensor descriptors of the primitives layer: data type, dimensions and
// strides (in items), outermost first.

#include <algorithm>
#include <iterator>
#include <new>

#include "brannox/primitives/Internal.h"

extern "C" {

brannoxStatus_t brannoxCreateTensorDescriptor(brannoxTensorDescriptor** desc)
{
    if (!desc)
        return brannoxStatusBadParm;
    // The result goes through a local pointer, so the caller's pointer keeps its value when the
    // allocation fails.
    auto* made = new (std::nothrow) brannoxTensorDescriptor;
    if (!made)
        return brannoxStatusAllocFailed;
    *desc = made;
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxSetTensorDescriptor(brannoxTensorDescriptor* desc, brannoxDataType_t dataType, int nbDims,
                                           const int* dimA, const int* strideA)
{
    // Zero dimensions are valid, and only then may both arrays be null. Sizes and strides of 0 are
    // accepted too; only negative ones are refused.
    if (!desc || nbDims < 0 || nbDims > BRANNOX_DIM_MAX || (nbDims > 0 && (!dimA || !strideA)))
        return brannoxStatusBadParm;
    if (dataType != brannoxHalf && dataType != brannoxFloat && dataType != brannoxInt32)
        return brannoxStatusBadParm;
    for (int i = 0; i < nbDims; ++i)
        if (dimA[i] < 0 || strideA[i] < 0)
            return brannoxStatusBadParm;
    desc->dataType = dataType;
    desc->nbDims = nbDims;
    // Clears all entries first, so that going from four dimensions to two leaves no old sizes or
    // strides behind the new ones.
    std::fill(std::begin(desc->dims), std::end(desc->dims), 0);
    std::fill(std::begin(desc->strides), std::end(desc->strides), 0);
    std::copy(dimA, dimA + nbDims, desc->dims);
    std::copy(strideA, strideA + nbDims, desc->strides);
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxGetTensorDescriptor(const brannoxTensorDescriptor* desc, int nbDimsRequested,
                                           brannoxDataType_t* dataType, int* nbDims, int* dimA, int* strideA)
{
    if (!desc || nbDimsRequested < 0 || (nbDimsRequested > 0 && (!dimA || !strideA)))
        return brannoxStatusBadParm;
    if (dataType)
        *dataType = desc->dataType;
    if (nbDims)
        *nbDims = desc->nbDims;
    // Copies no more than the descriptor holds: a request for 4 from a 2-D descriptor writes 2
    // entries and leaves the caller's other two untouched. The caller can tell from nbDims, which
    // reports the real count. A request for 0 allows null arrays and still returns the type and
    // count.
    const int count = std::min(nbDimsRequested, desc->nbDims);
    std::copy(desc->dims, desc->dims + count, dimA);
    std::copy(desc->strides, desc->strides + count, strideA);
    return brannoxStatusSuccess;
}

brannoxStatus_t brannoxDestroyTensorDescriptor(brannoxTensorDescriptor* desc)
{
    if (!desc)
        return brannoxStatusBadParm;
    delete desc;
    return brannoxStatusSuccess;
}

} // extern "C"
