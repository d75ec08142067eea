#pragma once

// The host half of the contour integrator: after each pass it compares every
// pixel's object id, material index and shading normal (AOV frame buffers
// filled by the device pass) with those of its neighbours within a line
// width per criterion and adds one grey sample to the colour frame buffer:
// white where nothing differs, darker the more the neighbourhood is split.
#include <cstdint>

struct RenderTarget;

namespace Tarnel
{
class ProfData;
}

namespace TarnelNext
{
class Options;

// The "contour." parameters of the render options' float table (read by the
// key hash; an absent key keeps its default).
struct ContourParameters
{
    // Non-zero: object-id, material-index and normal boundaries count.
    int32_t objId = 1;
    int32_t matId = 1;
    int32_t normal = 1;
    // Neighbourhood radius in pixels per criterion.
    int32_t lineWidthObjId = 1;
    int32_t lineWidthMatId = 1;
    int32_t lineWidthNormal = 1;
    // Crease angle in degrees.
    float thresholdNormal = 45.0f;
    // At least 1: graded lines; below 1: hard lines.
    float antialiasing = 1.0f;

    static ContourParameters read(const Options& options);
};

// Adds one outline sample to every pixel of the target's colour frame buffer
// (a host float4 frame buffer; anything else is left alone) under its merge
// lock, rows shared by as many threads as the options' thread pool has
// workers. A missing or undersized AOV, or all three criteria off, gives
// red samples instead. The options' stop flag leaves the remaining pixels
// untouched. Times itself into profData when one is given.
void extractContour(const RenderTarget& target, const Options& options, Tarnel::ProfData* profData);
} // namespace TarnelNext
