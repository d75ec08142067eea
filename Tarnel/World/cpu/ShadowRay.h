#pragma once

// How much light reaches a shading point along a shadow ray of the CPU path
// tracer: the ray walks through the surfaces it meets, up to a cap on the
// hits examined. Transparent closures (and refractions that let shadow rays
// pass) scale the light by their colour over their pdf, any other surface
// blocks it, and the stretches inside a medium are attenuated by its
// homogeneous coefficients (Beer-Lambert) or by delta tracking through its
// density grid.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Math/VectorTypes.h"
#include "World/cpu/ERay.h"

namespace Tarnel
{
class RandomNumberGenBase;
class RtEmbree;
class WorldRT;
struct Option;

namespace RtEmbreePtImpl
{
class MaterialIndexTable;

// Hits closer than this to the start of a shadow ray, or to the hit before
// them along it, are that surface again: never occluders.
inline constexpr float kShadowRaySameHit = 0x1p-23f;

// Sets transmittance to the fraction of light passing along shadowRay
// (from the shading point towards the light, tfar the light distance), per
// channel in [0, 1], 0 when blocked; the fourth lane means nothing. At most
// maxHits surfaces are examined (none for maxHits <= 0, which gives 1).
// Reads the scene, world, materials and embree scene only; each caller
// passes its own generator. Allocates nothing. materialIndex, when not
// null, finds material records in place of the scene's material system.
void traceShadowRay(float4& transmittance, const RtEmbree* rt, const WorldRT* world,
                    const GraphMaterialSystem::EvalInput* evalInput, const Option& options,
                    RtEmbreeImpl::ERay& shadowRay, int maxHits, RandomNumberGenBase* generator,
                    const MaterialIndexTable* materialIndex = nullptr);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
