// Descriptors turned into what the primitives layer's kernels take, the
// checks every compute call makes on its tensors, and the launch.

#include <algorithm>
#include <limits>

#include "brannox/primitives/Internal.h"

namespace BnxInternal {

namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

size_t ItemSize(brannoxDataType_t dataType)
{
    return dataType == brannoxHalf ? 2 : 4;
}

} // namespace

// Right-aligns the sizes in eight axes and finds the element count and the farthest offset. Sizes
// 2, 3, 4, 5 with strides 60, 20, 5, 1 give 120 items and last offset 60 + 40 + 15 + 4 = 119.
bool Describe(const brannoxTensorDescriptor* desc, Geometry& geometry)
{
    if (!desc || desc->nbDims < 0 || desc->nbDims > 8)
        return false;
    geometry = Geometry{};
    geometry.dataType = desc->dataType;
    for (int i = 0; i < 8; ++i) {
        geometry.dims.s[i] = 1;
        geometry.strides.s[i] = 0;
    }
    const int first = 8 - desc->nbDims;
    uint64_t items = 1;
    uint64_t last = 0;
    uint64_t dense_stride = 1;
    for (int i = desc->nbDims - 1; i >= 0; --i) {
        const uint64_t dim = uint64_t(desc->dims[i]);
        const uint64_t stride = uint64_t(desc->strides[i]);
        geometry.dims.s[first + i] = cl_uint(dim);
        geometry.strides.s[first + i] = cl_uint(stride);
        items *= dim;
        // The stride of an axis of size 1 is never stepped, so it cannot make a tensor non-dense.
        if (dim > 1 && stride != dense_stride)
            geometry.dense = false;
        dense_stride *= dim;
        if (dim > 0)
            last += (dim - 1) * stride;
        // Testing on every pass keeps the 64-bit products of nonnegative sizes and strides from
        // overflowing.
        if (items > kMax32 || last > kMax32)
            return false;
    }
    geometry.items = items;
    geometry.last_offset = last;
    return true;
}

// Compares padded sizes, so (3, 4) matches (1, 3, 4); strides are ignored.
bool SameShape(const Geometry& first, const Geometry& second)
{
    if (first.dataType != second.dataType)
        return false;
    for (int i = 0; i < 8; ++i)
        if (first.dims.s[i] != second.dims.s[i])
            return false;
    return true;
}

// The last offset counts, not the item count, because strides may leave gaps. Last offset 119 in
// float needs 120 * 4 = 480 bytes.
bool Holds(cl_mem buffer, const Geometry& geometry)
{
    if (geometry.items == 0)
        return true;
    size_t size = 0;
    if (!buffer || clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS)
        return false;
    return (geometry.last_offset + 1) * ItemSize(geometry.dataType) <= size;
}

namespace {

brannoxStatus_t Enqueue(brannoxHandle* handle, const KernelRef& kernel, size_t work, size_t local)
{
    // OpenCL 1.x wants a global size divisible by the group size: 1000 items in groups of 64
    // become 1024.
    const size_t global = (work + local - 1) / local * local;
    const cl_int status = clEnqueueNDRangeKernel(handle->queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
    if (status == CL_SUCCESS)
        return brannoxStatusSuccess;
    return status == CL_OUT_OF_RESOURCES || status == CL_OUT_OF_HOST_MEMORY ||
                   status == CL_MEM_OBJECT_ALLOCATION_FAILURE
               ? brannoxStatusAllocFailed
               : brannoxStatusInternalError;
}

} // namespace

// Packed launches round up, so 10 items make 3 work items.
brannoxStatus_t Launch(brannoxHandle* handle, const KernelRef& kernel, uint64_t items, bool packed)
{
    if (items == 0)
        return brannoxStatusSuccess;
    return Enqueue(handle, kernel, size_t(packed ? (items + 3) / 4 : items), kernel.group_size);
}

brannoxStatus_t LaunchSpread(brannoxHandle* handle, const KernelRef& kernel, uint64_t items)
{
    if (items == 0)
        return brannoxStatusSuccess;
    // The count is queried once and cached in the handle; a failed query counts as one unit.
    if (handle->compute_units == 0) {
        cl_uint units = 0;
        if (clGetDeviceInfo(handle->device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) != CL_SUCCESS)
            units = 1;
        handle->compute_units = std::max<cl_uint>(units, 1);
    }
    // Sixteen groups per compute unit at least (they balance the units when
    // some run slower), a power of two per group.
    size_t local = kernel.group_size;
    // With 32 units the goal is 512 groups. For 10000 items, groups of 64 give 157, 32 give 313
    // and 16 give 625, so 16 is used.
    while (local > 1 && (items + local - 1) / local < uint64_t(handle->compute_units) * 16)
        local /= 2;
    return Enqueue(handle, kernel, size_t(items), local);
}

} // namespace BnxInternal
