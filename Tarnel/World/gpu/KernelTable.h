#pragma once

// The precompiled kernel table: the 79 stage kernels of the path tracer (three
// groups of one frame's stages: fat-node flat casts with mesh lights and
// Lambert and emissive BRDFs; multi-hit casts with mesh lights and five BRDF
// types; multi-hit casts with the environment light and Lambert only), each
// with its program, kernel name, complete option text and source list.
// WorldRTGpu::compileKernels builds them ahead of rendering or counts those a
// device has not built. Identical rows are kept apart: a duplicate is
// requested twice.
#include "ClKernels/KernelSources.h"

#include <cstdint>

namespace kvn
{
class Device;
}

namespace Tarnel
{
struct KernelInfo
{
    const char* file;            // program path below the kernel root
    const char* kernel;          // kernel function name
    const char* options;         // the row's complete, fixed compile option text
    const char* const* sources;  // the program's embedded texts in concatenation order
    int32_t count;               // number of entries in sources (0 while the list is incomplete)
    ClKernels::KernelProgram program;
};

constexpr int kKernelTableSize = 79;

// The rows, resolved once; the same source list serves every row of a program.
const KernelInfo* kernelTable();

// Builds one row on a device (through its kernel manager and binary cache).
// The kernel is not kept; a failure is logged by the device layer (or, for a
// program with missing sources, by the source lists) and not reported here.
struct KernelCompileJob
{
    void operator()(const kvn::Device* device, KernelInfo* row) const;
};
} // namespace Tarnel
