#pragma once

// The bounce loop of one CPU path-tracer sample: media along each segment,
// shading of the vertex, emission found by the path (weighted against light
// sampling), the explicit light connection and the continuation.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Math/VectorTypes.h"
#include "World/cpu/CameraSample.h"
#include "World/cpu/ERay.h"
#include "World/cpu/LightTable.h"
#include "World/cpu/RtEmbreeImpl.h"

namespace Tarnel
{
class Camera;
class RandomNumberGenBase;
class RtEmbree;
class ShapeBase;
class WorldRT;
struct Option;
struct ShaderInputs;

namespace RtEmbreePtImpl
{
class AovTargets;
class MaterialIndexTable;
class SurfaceInputNeeds;

// What every sample of one job's pass reads.
struct PassContext
{
    RtEmbree* rt;
    const WorldRT* world;
    GraphMaterialSystem::EvalInput* evalInput;
    const GraphMaterialSystem* materials;
    const Camera* camera;
    int2 xRange, yRange, resolution;
    const Option* options;
    int sampleIndex;
    // The optional shading inputs each material's hits fill.
    const SurfaceInputNeeds* inputs;
    // The scene's environment lights.
    EnvironmentLights environment;
    // The pass writes output channels besides the colour (Option::hasAov).
    bool aovs;
    // The material record of each description of materials.
    const MaterialIndexTable* materialIndex;
    // The output channels of options.
    const AovTargets* aovTargets;
};

// Traces the camera ray through the scene, adding the path's radiance to
// pixel (tile-local index pixelIndex). t is the shutter time, tau the ray
// time.
void tracePath(const PassContext& c, RtEmbreeImpl::ERay ray, const CameraSample& cam, float t, float tau,
               RandomNumberGenBase& generator, float4& pixel, int pixelIndex);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
