#pragma once

// The vertex a CPU path has reached: the medium the current segment crosses,
// the shape, material and closure at the vertex, and the depth counters.
// One record per pixel sample; the path tracer resets and writes it, the
// output and light-connection code read it.
#include <cstdint>

#include "ClKernels/ClosureParams.h"
#include "Math/VectorTypes.h"

namespace Tarnel
{
class HeteroVolumeNode;
class MaterialNode;
class ShapeBase;

namespace RtEmbreePtImpl
{
struct CurrentHitInfo
{
    // m_volumeKind values.
    static constexpr int kNoVolume = 0xFFFF;
    static constexpr int kHomogeneousVolume = 0;
    static constexpr int kHeterogeneousVolume = 1;

    // Medium of the current segment: coefficients with xyz clamped to >= 0
    // and w 0; g (x used) is not clamped.
    float4 m_volumeSigmaS = {0.f, 0.f, 0.f, 0.f};
    float4 m_volumeSigmaA = {0.f, 0.f, 0.f, 0.f};
    float4 m_volumeEmission = {0.f, 0.f, 0.f, 0.f};
    float4 m_volumeG = {0.f, 0.f, 0.f, 0.f};
    // Grid volume bound to the medium's material, or null.
    const HeteroVolumeNode* m_heteroVolume = nullptr;
    int m_volumeKind = kNoVolume;
    // 1 when the medium scatters at most once per visit.
    int m_singleScatter = 1;
    // Shape hit at the vertex; null at a volume scatter point and on a miss.
    const ShapeBase* m_shape = nullptr;
    const MaterialNode* m_material = nullptr;
    // Closure of the vertex; BRDF_VOLUME at a volume scatter point.
    gm::ClosureParams m_closure = {};
    // The segment ending here ended in a volume scatter event.
    bool m_segmentScattered = false;
    // The vertex is a volume scatter point.
    bool m_atScatterPoint = false;
    // Closure type of the first vertex that is not BRDF_TRANSPARENT (0 until then).
    uint32_t m_firstOpaqueType = 0;
    // Bounces taken, and bounces taken from non-transparent vertices.
    int m_depth = 0;
    int m_opaqueDepth = 0;

    // Back to the start of a sample.
    void reset() { *this = CurrentHitInfo{}; }
    // The medium fields alone back to their initial values (no medium),
    // without building a whole record.
    void clearMedium()
    {
        m_volumeSigmaS = m_volumeSigmaA = m_volumeEmission = m_volumeG = float4{0.f, 0.f, 0.f, 0.f};
        m_heteroVolume = nullptr;
        m_volumeKind = kNoVolume;
        m_singleScatter = 1;
    }
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
