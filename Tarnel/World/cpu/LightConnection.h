#pragma once

// Explicit light connection of the CPU path tracer: at every path vertex one
// light per light set is sampled, the vertex's closure (or the medium's
// Henyey-Greenstein phase function) is evaluated toward it, a shadow ray
// gives the transmittance, and the weighted, clamped contribution goes to
// the path colour and the lighting outputs. evalEmissive gives the radiance
// a light sends along a direction, for paths that reach a light.
//
// Everything read is shared and read-only during a pass; each caller passes
// its own generator, inputs and colour. Nothing allocates.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorTypes.h"
#include "World/cpu/CurrentHitInfo.h"
#include "World/cpu/ERay.h"

namespace Tarnel
{
class LightBase;
class RandomNumberGenBase;
class RtEmbree;
class WorldRT;
struct Option;
struct ShaderInputs;

namespace RtEmbreePtImpl
{
class AovTargets;
struct EnvironmentLights;
class MaterialIndexTable;
struct PassContext;

// 2 weighs light samples of non-singular lights by the balance heuristic
// against the closure's density; any other value weighs them 1.
enum SamplingType : int
{
    SAMPLING_LIGHT = 0,
    SAMPLING_MIS = 2,
};

// Henyey-Greenstein phase function for the cosine between the reversed
// incoming and the outgoing direction; g is clamped to [-0.999, 0.999].
float henyeyGreenstein(float g, float cosine);

// Adds the light reaching the vertex (inputs: m_p, m_n with the side sign
// in w, m_ng, m_inVec) to colour and to the lighting outputs of pixel
// pixelIndex; throughput is the path's up to the vertex, ray the ray that
// reached it (its time is used). At surface vertices closureType receives
// the type of the closure evaluated last. emissionInputs holds the
// ShaderInputGroup bits the mesh lights' emission programs may read (a
// light's uv is found only for programs that read it). environment, when
// not null, holds the scene's environment lights already looked up. Without
// aovs (no output channel besides the colour is bound) only colour is added
// to. materialIndex, when not null, finds material records in place of the
// scene's material system; aovTargets, when not null, are the output
// channels of options.
void explicitConnection(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                        const Option& options, const RtEmbreeImpl::ERay& ray, const float4& throughput,
                        const ShaderInputs& inputs, RandomNumberGenBase* generator, const CurrentHitInfo& hit,
                        const SamplingType& samplingType, int& closureType, float4& colour, int pixelIndex,
                        bool shadowCatcherAov, uint32_t emissionInputs = SHADER_INPUT_ALL,
                        const EnvironmentLights* environment = nullptr, bool aovs = true,
                        const MaterialIndexTable* materialIndex = nullptr, const AovTargets* aovTargets = nullptr);

// explicitConnection for a vertex of a pass of the path tracer: the
// renderer, world, options, emission inputs (c.inputs->lights()),
// environment lights, outputs and material records are the pass's, and the
// sampling SAMPLING_MIS.
void explicitConnection(const PassContext& c, const RtEmbreeImpl::ERay& ray, const float4& throughput,
                        const ShaderInputs& inputs, RandomNumberGenBase* generator, const CurrentHitInfo& hit,
                        int& closureType, float4& colour, int pixelIndex, bool shadowCatcherAov);

// The radiance light sends toward point along -inputs.m_inVec. False, with
// radiance untouched, when a mesh light's emission material yields no
// emissive closure. materialIndex as for explicitConnection.
bool evalEmissive(float4& radiance, const float4& point, const ShaderInputs& inputs, const LightBase* light,
                  RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
                  RandomNumberGenBase* generator, const MaterialIndexTable* materialIndex = nullptr);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
