#pragma once

// The insides of the primitives layer's objects, shared by its files: the
// handle with the kernels built on its queue, and tensor descriptors.

#include <cstdint>

#include "brannox/primitives/Brannox.h"

// The layer's kernels, one program per data type.
enum class BnxKernel : int {
    Activation,
    OpTensor,
    Scale,
    Bias,
    Im2Col,
    ColConv,
    Pool,
    ConvTiled,
    kCount
};

struct brannoxHandle
{
    cl_command_queue queue = nullptr;
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    struct Program
    {
        cl_program program = nullptr;
        cl_kernel kernels[int(BnxKernel::kCount)] = {};
        // Work items per group of each kernel's launches.
        size_t group_sizes[int(BnxKernel::kCount)] = {};
        // A program that failed to build is not built again.
        bool failed = false;
    };
    // [0] float32, [1] float16.
    Program programs[2];
    // The device's compute units, read on first use (0 until then).
    cl_uint compute_units = 0;
};

struct brannoxTensorDescriptor
{
    brannoxDataType_t dataType = brannoxFloat;
    int nbDims = 0;
    int dims[BRANNOX_DIM_MAX] = {};
    int strides[BRANNOX_DIM_MAX] = {};
};

struct brannoxActivationDescriptor
{
    brannoxActivationMode_t mode = brannoxActivationRelu;
    double alpha = 0.0;
    double beta = 0.0;
    double gamma = 0.0;
};

struct brannoxConvolutionDescriptor
{
    brannoxConvolutionMode_t mode = brannoxConvolution;
    int pad_h = 0, pad_w = 0, u = 1, v = 1, dilation_h = 1, dilation_w = 1;
    // The pads after each axis; the pads before unless set apart.
    int pad_bottom = 0, pad_right = 0;
};

struct brannoxPoolingDescriptor
{
    brannoxPoolingMode_t mode = brannoxPoolingMax;
    int window_h = 1, window_w = 1, pad_h = 0, pad_w = 0, u = 1, v = 1;
    // The pads after each axis, the window's dilations, whether the output
    // size rounds up (a last window that starts inside the input or its
    // leading pad) and whether an average counts the pads' cells.
    int pad_bottom = 0, pad_right = 0, dilation_h = 1, dilation_w = 1;
    bool ceil_mode = false, count_include_pad = false;
};

// An operator of a fusion plan: its place in the plan is its kind.
struct brannoxFusionOpDescriptor
{
    enum Kind { kConv, kBias, kActivation } kind = kConv;
};

struct brannoxFusionPlanDescriptor
{
    brannoxTensorDescriptor input;
    brannoxConvolutionDescriptor conv;
    brannoxTensorDescriptor weights;
    brannoxTensorDescriptor bias;
    brannoxActivationMode_t activation = brannoxActivationMode_t(0);
    brannoxFusionOpDescriptor ops[3];
    int op_count = 0; // operators added, convolution first
    bool has_bias = false, has_activation = false, compiled = false;
};

struct brannoxOperatorArgs
{
    cl_mem weights = nullptr;
    cl_mem bias = nullptr;
    float activation_alpha = 0.0f, activation_beta = 0.0f;
};

namespace BnxInternal {

// A built kernel and the work-group size its launches use.
struct KernelRef
{
    cl_kernel kernel = nullptr;
    size_t group_size = 1;
    explicit operator bool() const { return kernel != nullptr; }
    operator cl_kernel() const { return kernel; }
};

// The kernel of that kind for the data type, built on first use; empty when
// the build fails (now or before).
KernelRef GetKernel(brannoxHandle* handle, BnxKernel kind, brannoxDataType_t dataType);
// Releases every kernel and program of the handle.
void ReleaseKernels(brannoxHandle* handle);

} // namespace BnxInternal

namespace BnxInternal {

// A tensor as the kernels address it: eight sizes and strides, outermost
// first (padded in front with size 1, stride 0), the element count, and
// whether the strides are the dense ones of the sizes.
struct Geometry
{
    cl_uint8 dims{};
    cl_uint8 strides{};
    uint64_t items = 0;
    uint64_t last_offset = 0;
    bool dense = true;
    brannoxDataType_t dataType = brannoxFloat;
};

// False for a null descriptor or one whose count or offsets pass 32 bits.
bool Describe(const brannoxTensorDescriptor* desc, Geometry& geometry);
bool SameShape(const Geometry& first, const Geometry& second);
// The buffer holds every element the geometry addresses (trivially true
// without elements).
bool Holds(cl_mem buffer, const Geometry& geometry);
// Launches the kernel over `items` elements on the handle's queue, without
// waiting: a work item per element, or per four when packed; no launch for
// 0 items.
brannoxStatus_t Launch(brannoxHandle* handle, const KernelRef& kernel, uint64_t items, bool packed);
// Launches over `items` work items in groups small enough that every
// compute unit of the device gets several: for kernels whose work items
// are few and heavy.
brannoxStatus_t LaunchSpread(brannoxHandle* handle, const KernelRef& kernel, uint64_t items);

// Sets the kernel's arguments in order; false when OpenCL refuses one.
template <class... A>
bool SetArgs(cl_kernel kernel, const A&... args)
{
    cl_uint index = 0;
    return ((clSetKernelArg(kernel, index++, sizeof(A), &args) == CL_SUCCESS) && ...);
}

} // namespace BnxInternal
