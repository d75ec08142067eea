#pragma once

// The device reduction of a filter's whole input image to one four-channel
// value in the context's shared buffer: levels of 256-wide group reductions
// of program "Reduce", each over the elements the level before left, until
// one element (or one minimum-maximum pair) remains. Successive levels
// alternate between two regions of the shared buffer, arranged so that the
// last level always writes element 0 (and 1): no level overwrites what it
// reads, whatever the image size. Called from a pass builder: the levels'
// launch sizes are hidden parameters of the filter.
#include "engine/Filter.h"

#include <cstdint>
#include <memory>

namespace fwx::catalogue
{
enum class ReduceOperation
{
    Sum,
    Max,
    MinMax,
};

// ceil(pixels / 256) groups of the first level and the number of levels
// (at least one) for an image of `pixels`.
struct ReductionShape
{
    uint64_t firstGroups;
    unsigned levels;
};
ReductionShape ShapeOf(uint64_t pixels);

// Grows the shared buffer and appends the levels over srcBufferSize's
// pixels; the result is element 0 (elements 0 and 1 for MinMax).
void AddReductionLevels(Filter& filter, ReduceOperation operation);

// Binds the shared buffer as a pass argument described to the kernel as
// `name`, a four-component buffer of `elements` elements (a new hidden
// parameter {elements, 1}).
void AttachReducedResult(Filter& filter, FilterPass& pass, const char* name, unsigned elements);
} // namespace fwx::catalogue
