#pragma once

// Debug views of the CPU path tracer. At each vertex, after its shading
// inputs are filled and before its material runs, processNonGI adds the
// selected view's value to the sample's pixel and tells the path to end;
// for the lighting stages it adds nothing and the path goes on.
#include <cstdint>

#include "Math/VectorTypes.h"
#include "World/cpu/ERay.h"

namespace Tarnel
{
class RandomNumberGenBase;
class RtEmbree;
class WorldRT;
struct Option;
struct ShaderInputs;

namespace RtEmbreePtImpl
{
// Render stages of the debug views.
enum DebugStage : uint32_t
{
    STAGE_RAY_DIRECTION = 1,
    STAGE_POSITION = 2,
    STAGE_NORMAL = 3,
    STAGE_TEXCOORD = 4,
    STAGE_MATERIAL_COLOR = 5,
    STAGE_WIREFRAME = 6,
    STAGE_TEXTURE_LOD = 7,
    STAGE_TANGENT = 8,
    STAGE_BITANGENT = 9,
    STAGE_AMBIENT_OCCLUSION = 0x10000,
};

// True for the stages processNonGI draws on a hit.
bool isDebugStage(uint32_t stage);

// What processNonGI answers for a ray that hit nothing, without the call
// (every missed ray asks): whether the stage ends the path there.
inline bool missEndsPath(uint32_t stage) { return stage < 255 || stage == STAGE_AMBIENT_OCCLUSION; }

// Colour ramp of the texture level of detail D = log2 of the footprint in
// texels of a 1024-wide texture: red at 0 or below (and for NaN), through
// yellow, green and cyan to blue from 7.
float4 textureLodColor(float D);

// Adds the debug view of the vertex to pixel (xyz only) and returns whether
// the path ends there. n, ng and p are the vertex's shading normal, geometric
// normal and position; the differential rays are the camera sample's.
// resolution and time are not read. Without a hit nothing is added and the
// path ends for the stages below 255 and for ambient occlusion
// (missEndsPath).
bool processNonGI(RtEmbree* rt, RtEmbreeImpl::ERay& ray, const WorldRT* world, const ShaderInputs& inputs,
                  const float4& n, const float4& ng, const float4& p, RandomNumberGenBase& generator,
                  int2 resolution, float4& pixel, const Option& options, bool hasHit, float time,
                  const float4& rxOrigin, const float4& rxDir, const float4& ryOrigin, const float4& ryDir);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
