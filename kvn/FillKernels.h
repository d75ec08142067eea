#pragma once

// The small kernels that clear and fill buffers in the first engine's and
// the image-filter library's forms of the layer. A runtime may run its fill
// command on one thread, where a kernel spreads over the whole device. Each
// kernel is built from a one-line source of its own, without a file name,
// and writes only below the element count it is given.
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

// Clears and 1- or 4-byte fills run the kernels in these forms; the second
// engine's form keeps the fill command for every pattern.
inline constexpr bool kFillByKernels = kFlavour != Flavour::SecondEngine;
} // namespace kvn
