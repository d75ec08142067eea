#pragma once

// Passes over the embedded programs: the kernel header followed by the named
// program, identified by the context's kernels folder plus the program name.
#include "engine/Filter.h"

#include <memory>
#include <vector>

namespace fwx::catalogue
{
// A pass of kernel in program, launched over size in groups of dim.
std::shared_ptr<FilterPass> AddProgramPass(Filter& filter, const char* program, const char* kernel,
                                           std::shared_ptr<FilterParameter> size,
                                           FilterPass::GroupDim dim = FilterPass::GROUP_DIM_2D);

// The usual per-pixel pass: over dstBufferSize, arguments srcBuffer,
// dstBuffer, then arguments.
std::shared_ptr<FilterPass> AddPixelPass(Filter& filter, const char* program, const char* kernel,
                                         const std::vector<std::shared_ptr<FilterParameter>>& arguments);

// A float parameter with or without a range.
struct FloatRow
{
    const char* name;
    float value;
    float min;
    float max;
    bool ranged;
    const char* description;
};
// Adds the rows in order; the parameters made.
std::vector<std::shared_ptr<FilterParameter>> AddFloatParameters(Filter& filter, const std::vector<FloatRow>& rows);
} // namespace fwx::catalogue
