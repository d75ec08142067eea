#include "World/cpu/RtEmbree.h"

#include <cmath>
#include <cstring>

#include <Math/VectorMath.h>

namespace Tarnel
{
namespace
{
// One third in single precision, as the variance update weighs the three
// colour channels.
constexpr float kOneThird = 0.33333334f;
} // namespace

RtEmbree::RtEmbree(bool spinWait) : m_filterSampler(std::make_unique<ImageFilterSampler>()), m_spinWait(spinWait)
{
    std::strcpy(m_randomNumberType, kDefaultSequence);
    // The reserved material records start as zeroed records.
    if (m_materialDescs.getPtr())
        std::memset(static_cast<void*>(m_materialDescs.getPtr()), 0,
                    m_materialDescs.getCapacity() * sizeof(gm::GraphMaterialDescCmp));
}

RtEmbree::~RtEmbree()
{
    m_lightSampler.reset();
    m_filterSampler.reset();
    if (m_device)
    {
        m_device->deleteScene(m_rtcScene);
        for (RTCScene scene : m_shapeScenes)
            m_device->deleteScene(scene);
    }
    m_curveData.clear();
}

void RtEmbree::buildShapeIdxReverse()
{
    const uint64_t n = m_instanceIds.getSize();
    if (!m_shapeIndices.setSize(n))
        return;
    for (uint64_t i = 0; i < n; ++i)
        m_shapeIndices[i] = kNoInstance;
    for (uint64_t i = 0; i < n; ++i)
        if (m_instanceIds[i] != kNoInstance && m_instanceIds[i] < n)
            m_shapeIndices[m_instanceIds[i]] = unsigned(i);
}

void RtEmbree::endSample(float4& tilePixel, const float4& start, float4* variancePixel, int column, int row,
                         unsigned frameIndex)
{
    tilePixel.w = start.w + 1.0f;
    if (!variancePixel)
        return;
    const float4 change = tilePixel - start;
    const float l = (change.x + change.y + change.z) * kOneThird;
    if (((static_cast<unsigned>(column) + static_cast<unsigned>(row) + frameIndex) & 1u) == 0)
    {
        variancePixel->x += l;
        variancePixel->y += 1.0f;
    }
    variancePixel->z += l;
    variancePixel->w += 1.0f;
}

float dist2(const float4& a, const float4& b, const float4& p)
{
    float4 d = {b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const float length = length3(d);
    if (length != 0.0f)
        d = d / length;
    const float4 v = {a.x - p.x, a.y - p.y, a.z - p.z, 0.0f};
    const float4 off = v - d * dot3(v, d);
    return dot3(off, off);
}
} // namespace Tarnel
