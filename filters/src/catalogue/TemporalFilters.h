#pragma once

// Builders of the temporal and compositing filter types: motion buffer
// (21), temporal accumulator (22) and shadow catcher (23).
namespace fwx
{
class Filter;

namespace catalogue
{
void BuildMotionBuffer(Filter& filter);
void BuildTemporalAccumulator(Filter& filter);
void BuildShadowCatcher(Filter& filter);
} // namespace catalogue
} // namespace fwx
