/*
 * Picks a light with one draw and a face of it with a second, multiplying the two probabilities;
 * getPdf repeats that product, so 4 lights and a shape of 10 faces give 1/40.
 */
#include "Integrator/IntegratorCpu/LightSamplerUniform.h"

#include "Core/ShapeBase.h"

#include <Sampling/RandomNumberGenBase.h>

#include <algorithm>

namespace TarnelNext
{
namespace
{
// A null light, or one that isn't a shape, counts as 0 faces, which makes the callers skip the
// division by the face count.
int uniformFaceCount(const TransformNode* light)
{
    const auto* shape = dynamic_cast<const ShapeBase*>(light);
    return shape ? shape->getNElements() : 0;
}
} // namespace

const TransformNode* LightSamplerUniform::sample(const float4&, const float4&, Tarnel::RandomNumberGenBase* rng,
                                                 float& pdf, int& faceIdx) const
{
    if (m_count <= 0 || !rng) return nullptr;
    // A draw of exactly 1 would index past the list.
    const int i = std::clamp(int(rng->draw() * float(m_count)), 0, m_count - 1);
    const TransformNode* light = m_lights[i];
    pdf = 1.f / float(m_count);
    if (!light) return nullptr;
    const int faces = uniformFaceCount(light);
    if (dynamic_cast<const ShapeBase*>(light) && faces > 0)
    {
        // faceIdx is written only here; for a light without faces the caller's value stays.
        faceIdx = std::clamp(int(rng->draw() * float(faces)), 0, faces - 1);
        pdf /= float(faces);
    }
    return light;
}

float LightSamplerUniform::getPdf(const float4&, const float4&, const TransformNode* light, int) const
{
    if (m_count <= 0) return 0.f;
    float pdf = 1.f / float(m_count);
    const int faces = uniformFaceCount(light);
    if (faces > 0) pdf /= float(faces);
    return pdf;
}
} // namespace TarnelNext
