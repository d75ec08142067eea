#pragma once

// Auxiliary outputs of the CPU path tracer. fillAOVs writes the geometric
// and shading outputs of a sample's camera vertex once per sample;
// accumulateColor files a light contribution into the lighting outputs by
// the first non-transparent closure of the path that carried it.
//
// Only outputs bound to host frame buffers of float4 pixels are written;
// every write adds to the sample's tile-local pixel, so each output holds
// sums whose fourth lane counts the samples that wrote it. A job writes only
// the pixels of the rows it owns: no locks.
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Math/VectorTypes.h"
#include "Enums/EngineEnums.h"
#include "World/cpu/CurrentHitInfo.h"
#include "World/cpu/ERay.h"

#include <cstdint>

namespace Tarnel
{
class RandomNumberGenBase;
class RtEmbree;
class WorldRT;
struct Option;
struct ShaderInputs;

namespace RtEmbreePtImpl
{
// The pixel of a channel's output, or null when the channel is off, bound
// to anything but a host float4 frame buffer, or too small for the pixel.
float4* getAovPixel(const Option& options, int channel, int pixel);

// The output channels of one pass, each found once: pixel gives what
// getAovPixel gives for the options it was made from, without looking at
// the channel's frame buffer again.
class AovTargets
{
public:
    explicit AovTargets(const Option& options);

    float4* pixel(int channel, int pixel) const
    {
        if (channel < 0 || channel >= AOV_MAX || pixel < 0) return nullptr;
        return uint64_t(pixel) < m_size[channel] ? m_base[channel] + pixel : nullptr;
    }

private:
    float4* m_base[AOV_MAX] = {};
    uint64_t m_size[AOV_MAX] = {};
};

// Geometric and shading outputs (channels 1 to 28 but the variance) of the
// camera vertex; imageUv is the sample position over the image size with v
// pointing up. A miss writes (0, 0, 0, 1) everywhere except the depth (log2
// of the camera's far distance) and the background.
void fillAOVs(RtEmbree* rt, const WorldRT* world, GraphMaterialSystem::EvalInput* evalInput,
              const RtEmbreeImpl::ERay& ray, const ShaderInputs& inputs, RandomNumberGenBase& generator,
              int pixel, float2 imageUv, const Option& options, const CurrentHitInfo& hit,
              const AovTargets* targets = nullptr);

// Adds value to the direct (depth < 1) or indirect illumination output and
// to the split outputs that the path's first opaque closure type selects,
// and to light group output lightGroup when it is 0 to 3.
// Both write through targets when it is given (the pass's channels of
// options), else they find each channel in options.
void accumulateColor(const float4& value, int pixel, const CurrentHitInfo& hit, const Option& options, int depth,
                     int lightGroup, bool hasVolume, const AovTargets* targets = nullptr);
} // namespace RtEmbreePtImpl
} // namespace Tarnel
