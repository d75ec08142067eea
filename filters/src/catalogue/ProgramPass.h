#pragma once

// Per-pixel passes over the embedded programs and the float parameter rows
// of the filters that use them.
#include "catalogue/ProgramSources.h"
#include "engine/Filter.h"

#include <memory>
#include <vector>

namespace fwx::catalogue
{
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
