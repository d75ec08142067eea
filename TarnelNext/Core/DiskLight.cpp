/*
 * Samples points on a disk light and gives its density, bounds and power. sample and getPdf share
 * one density helper and the same normal, local -z turned by the node's rotation, so they agree
 * for the same vector. The box and the power also take in the node's scale through virtual hooks
 * or the scale itself.
 */
#include "Core/DiskLight.h"

#include "Common/LogWriter.h"
#include "Core/BoxTransform.h"
#include "Core/IesAverage.h"
#include "Material/Texture/TextureBase.h"

#include <Math/Quaternion.h>
#include <Math/VectorMath.h>

#include <cmath>

namespace TarnelNext
{
namespace
{
float diskPdf(const float4& toLight, const float4& nl, float r)
{
    return LightBase::areaPdf(toLight, nl, LightBase::kPi * r * r);
}
} // namespace

DiskLight::DiskLight(uint32_t id, const char* logName) : LightBase(Tarnel::LIGHT_DISK, id), m_logName(logName)
{
    setFlags(getFlags() & ~kHiddenGeometryMask);
}

Tarnel::Aabb DiskLight::getWorldAabb() const
{
    const float r = getRadius();
    const float4 s = boxScale();
    const float4& t = getTranslation(0);
    const Rotation3 rot = rotationMatrix(getQuaternion(0));
    Tarnel::Aabb box({t.x, t.y, t.z, t.w}, {t.x, t.y, t.z, t.w});
    for (int i = 0; i < 3; ++i)
    {
        // Half the extent along world axis i of the square around the disk, so the box may be
        // loose. With r = 2 and scale 1, no rotation gives 2, 2, 0; a 45 degree turn about z gives
        // 2.83 in x and y.
        const float e = r * (std::fabs(rot.m[i][0]) * s.x + std::fabs(rot.m[i][1]) * s.y);
        box.m_max[i] += e;
        box.m_min[i] -= e;
    }
    return box;
}

float4 DiskLight::sample(const float4&, const float4& x, const float3& xi, float4& toLight, float& pdf, float,
                         float) const
{
    const float r = m_radius;
    // The square root spreads points evenly by area: xi.x = 0.25 lands at half the radius, which
    // encloses a quarter of the disk.
    const float s = std::sqrt(xi.x);
    const float a = 2.f * LightBase::kPi * xi.y;
    const float4 local = {s * std::cos(a) * r, s * std::sin(a) * r, 0.f, 0.f};
    toLight = transform(local) - x;
    pdf = diskPdf(toLight, Tarnel::qtRotate(getQuaternion(0), {0.f, 0.f, -1.f, 0.f}), r);
    return m_intensity;
}

float DiskLight::getPdf(const float4&, const float4&, const float4& toLight) const
{
    return diskPdf(toLight, Tarnel::qtRotate(getQuaternion(0), {0.f, 0.f, -1.f, 0.f}), m_radius);
}

float4 DiskLight::iesMean(uint32_t n, Tarnel::uint2 seed) const
{
    if (!m_ies) return {1.f, 1.f, 1.f, 1.f};
    LogWriter::getInstance().print(Tarnel::LOG_LIGHT, "%s IES getpower: %d\n", m_logName,
                                   static_cast<int>(getXformId()));
    return iesAverage(*m_ies, seed, n);
}

float4 DiskLight::getPower(uint32_t n) const
{
    const float r = getRadius();
    const float4 s = getScale(0);
    // The scaled disk is an ellipse: radius 2 and scale (1, 3) give an area of 12 pi.
    return m_intensity * iesMean(n, iesSeed()) * (LightBase::kPi * r * r * s.x * s.y);
}
} // namespace TarnelNext
