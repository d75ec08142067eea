#pragma once

// TarnelNext::DiskLight: a disk of the stored radius in the light's local
// xy-plane, facing its local -z (DISKLIGHT_NORMAL), light type 9, with an
// optional IES profile. Its geometry is hidden from camera, transmission and
// shadow rays.
#include "Core/LightBase.h"

namespace TarnelNext
{
class DiskLight : public LightBase
{
public:
    explicit DiskLight(uint32_t id) : DiskLight(id, "DiskLight") {}

    Tarnel::Aabb getWorldAabb() const override;
    float4 sample(const float4& n, const float4& x, const float3& xi, float4& toLight, float& pdf, float distance,
                  float) const override;
    float getPdf(const float4& n, const float4& x, const float4& toLight) const override;
    // Intensity times the IES average times the scaled disk area.
    float4 getPower(uint32_t n) const override;

protected:
    DiskLight(uint32_t id, const char* logName);
    // The scale the box applies to the disk's two axes.
    virtual float4 boxScale() const { return getScale(0); }
    // The IES profile's mean (n x n samples), (1, 1, 1, 1) without one.
    float4 iesMean(uint32_t n, Tarnel::uint2 seed) const;
    virtual Tarnel::uint2 iesSeed() const { return {2, 2}; }

private:
    const char* m_logName;
};
} // namespace TarnelNext
