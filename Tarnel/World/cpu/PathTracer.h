#pragma once

// The CPU path tracer's pass over a tile: one job per pool thread, the jobs
// claiming rows from one shared counter, one camera sample per pixel, sums in
// the tile buffer with the sample count in the fourth lane.
#include <cstdint>

#include "Base/Array.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Math/VectorTypes.h"
#include "EngineBase/Option.h"

namespace Tarnel
{
class RtEmbree;
class WorldRT;

namespace RtEmbreePtImpl
{
// Renders rows of [xRange) x [yRange) (half-open) into tile, taking the
// numbered spans of PassSpans from *rowCounter, which counts from
// yRange.x (values below it are skipped), until they run out; several jobs
// share one counter. resolution is the frame size;
// sampleIndex the pass number; seed is not read. A scene without a graph
// material system renders nothing, leaves the counter alone and logs an
// error; the result is then non-zero.
int render(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, int2 xRange,
           int2 yRange, int2 resolution, Array<float4>* tile, Option options, int* rowCounter, int sampleIndex,
           uint2 seed);

// Why a pass over the region cannot run (no scene with a graph material
// system, no camera, or a tile smaller than the region), or null when it
// can. The renderer asks before it starts its jobs.
const char* renderRefusal(const RtEmbree* rt, const WorldRT* world, int2 xRange, int2 yRange,
                          const Array<float4>* tile);
} // namespace RtEmbreePtImpl

// Body of one path-tracer job: renders, then counts the renderer's jobs in
// flight down by one, also when rendering throws.
struct CpuPtRenderJob
{
    void operator()(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput, int2 xRange,
                    int2 yRange, int2 resolution, Array<float4>* tile, Option options, int* rowCounter,
                    int sampleIndex, uint2 seed) const;
};
} // namespace Tarnel
