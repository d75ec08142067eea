// The primitives layer's kernels on a handle: one program per data type,
// built from the embedded source on the handle's device the first time a
// call needs it, and kept until the handle goes.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "brannox/primitives/EmbeddedKernels.h"
#include "brannox/primitives/Internal.h"

namespace BnxInternal {

namespace {

// Work items per group where the device allows as many.
constexpr size_t kGroupSize = 256;

// The order must follow BnxKernel, because GetKernel uses int(kind) as the index of the kernels
// built from this list. The assertion below checks only the count, so two swapped names would
// still compile and hand out the wrong kernel.
constexpr const char* kKernelNames[] = {"bnx_activation", "bnx_op_tensor", "bnx_scale", "bnx_bias",
                                       "bnx_im2col", "bnx_col_conv", "bnx_pool", "bnx_conv_tiled"};
static_assert(std::size(kKernelNames) == size_t(BnxKernel::kCount));

// The program's sources in this order, each one embedded text.
constexpr const char* kSourceNames[] = {"Elementwise.cl", "Spatial.cl", "ConvTiled.cl"};

// Fills both arrays in the order of kSourceNames, whatever the order of the embedded table. It
// fails as soon as one name has no text, and the entries after that one are then left unset.
bool KernelSources(const char* (&texts)[std::size(kSourceNames)], size_t (&sizes)[std::size(kSourceNames)])
{
    using namespace QND::Brannox::Primitives;
    for (size_t s = 0; s < std::size(kSourceNames); ++s) {
        texts[s] = nullptr;
        for (size_t i = 0; i < kEmbeddedSourceCount; ++i) {
            if (std::strcmp(kEmbeddedSources[i].m_name, kSourceNames[s]) == 0) {
                sizes[s] = kEmbeddedSources[i].m_size;
                texts[s] = kEmbeddedSources[i].m_text;
            }
        }
        if (!texts[s])
            return false;
    }
    return true;
}

// Copes with a half-built program, since null kernels and a null program are skipped. Everything
// released is set to null, so a second call does nothing and GetKernel can see that the program is
// gone.
void Release(brannoxHandle::Program& program)
{
    for (cl_kernel& kernel : program.kernels) {
        if (kernel)
            clReleaseKernel(kernel);
        kernel = nullptr;
    }
    if (program.program)
        clReleaseProgram(program.program);
    program.program = nullptr;
}

// On failure this may leave a program and some of its kernels behind; GetKernel then calls
// Release, so the early returns need no cleanup of their own.
bool Build(brannoxHandle* handle, brannoxHandle::Program& program, bool half)
{
    const char* sources[std::size(kSourceNames)];
    size_t sizes[std::size(kSourceNames)];
    if (!KernelSources(sources, sizes))
        return false;
    cl_int status = CL_SUCCESS;
    program.program =
        clCreateProgramWithSource(handle->context, cl_uint(std::size(kSourceNames)), sources, sizes, &status);
    if (status != CL_SUCCESS || !program.program) {
        program.program = nullptr;
        return false;
    }
    const std::string options = std::string("-cl-std=CL1.2 -DBNX_HALF=") + (half ? "1" : "0");
    if (clBuildProgram(program.program, 1, &handle->device, options.c_str(), nullptr, nullptr) != CL_SUCCESS)
        return false;
    for (size_t i = 0; i < std::size(kKernelNames); ++i) {
        program.kernels[i] = clCreateKernel(program.program, kKernelNames[i], &status);
        if (status != CL_SUCCESS || !program.kernels[i]) {
            program.kernels[i] = nullptr;
            return false;
        }
        size_t largest = 0;
        if (clGetKernelWorkGroupInfo(program.kernels[i], handle->device, CL_KERNEL_WORK_GROUP_SIZE, sizeof largest,
                                     &largest, nullptr) != CL_SUCCESS)
            return false;
        // The device's limit for this kernel caps the group size: a limit of 1024 gives 256, a
        // limit of 64 gives 64, and a reported 0 becomes 1.
        program.group_sizes[i] = std::max<size_t>(1, std::min(kGroupSize, largest));
    }
    return true;
}

} // namespace

KernelRef GetKernel(brannoxHandle* handle, BnxKernel kind, brannoxDataType_t dataType)
{
    if (dataType != brannoxFloat && dataType != brannoxHalf)
        return {};
    brannoxHandle::Program& program = handle->programs[dataType == brannoxHalf ? 1 : 0];
    // The first call for a data type builds all its kernels at once. A failure is remembered in
    // the failed flag, because Release sets the program back to null and every later call would
    // otherwise repeat the whole build.
    if (!program.program && !program.failed && !Build(handle, program, dataType == brannoxHalf)) {
        Release(program);
        program.failed = true;
    }
    if (program.failed)
        return {};
    return {program.kernels[int(kind)], program.group_sizes[int(kind)]};
}

void ReleaseKernels(brannoxHandle* handle)
{
    for (brannoxHandle::Program& program : handle->programs)
        Release(program);
}

} // namespace BnxInternal
