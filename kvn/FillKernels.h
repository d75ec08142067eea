#pragma once

// The small kernels that clear and fill buffers in the first engine's form of
// the layer. A runtime may run its fill command on one thread, where a kernel
// spreads over the whole device. Each kernel is built from a one-line source
// of its own, without a file name, on its first use, and writes only below
// the element count it is given.
#include "kvn/Flavour.h"

#include <cstdint>

namespace kvn
{
enum class FillKernel
{
    ClearBytes,   // one work-item per byte
    ClearVectors, // one work-item per 16 bytes
    FillBytes,    // one work-item per byte, the pattern byte
    FillWords,    // one work-item per 32-bit word, the pattern word
};

struct FillKernelForm
{
    const char* name;
    const char* source;
    // Bytes one work-item writes.
    int32_t unitBytes;
    int32_t groupSize;
};

const FillKernelForm& fillKernelForm(FillKernel kernel);

// Clears and 1- or 4-byte fills run the kernels in the first engine's form.
// The other forms keep the fill command for every pattern: the image-filter
// library clears an image as it creates it, a call that must end as a status
// when memory runs out, and the runtime's compiler cannot be stopped safely
// part-way through a build when one of its allocations fails.
inline constexpr bool kFillByKernels = kFlavour == Flavour::FirstEngine;
} // namespace kvn
