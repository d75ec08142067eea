#pragma once

// Merging of rendered tiles (half precision, tile-area layout) into a host
// frame buffer, by the AOV channel's rule.
#include "Common/FrameBufferHost.h"
#include "Common/VectorTypes.h"
#include "Core/LpeConstants.h"

#include <cstdint>

namespace TarnelNext
{
class Options;

// Merges count tiles of edge x edge values (tile t from values + t edge^2,
// row by row) at the origins into the frame buffer under its merge lock.
// Pixels outside the frame buffer are skipped. A colour value counts
// passSamples samples (-1: the options' iteration count, the samples of a
// pass); other channels count the weight their values carry.
void mergeImpl(FrameBufferHostBase<float4, f4_f4>* frameBuffer, int2 frameBufferSize, const int2* tiles,
               const half4* values, uint32_t channel, const Options& options, int count, int edge,
               int passSamples = -1);
} // namespace TarnelNext
