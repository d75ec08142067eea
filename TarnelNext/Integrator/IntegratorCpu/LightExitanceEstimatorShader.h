#pragma once

// TarnelNext::LightExitanceEstimatorShader: runs a face's compiled material
// on the host at G x G stratified points of the face's first triangle and
// returns pi times the mean of the emitted radiance (largest channel of the
// emissive closures). The five views of the compiled material data are
// borrowed and must outlive the estimator unchanged.
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"

namespace TarnelNext
{
class LightExitanceEstimatorShader : public LightExitanceEstimatorBase
{
public:
    LightExitanceEstimatorShader(const TextureNodeHeader* textureHeaders, const char* textureData, const char* aux,
                                 const unsigned char* materialBits, const MaterialHeader* materialHeaders)
        : m_textureHeaders(textureHeaders)
        , m_textureData(textureData)
        , m_aux(aux)
        , m_materialBits(materialBits)
        , m_materialHeaders(materialHeaders)
    {
    }

    float estimate(const ShapeBase* shape, int faceIdx, bool backSide, unsigned gridSize) const override;

private:
    const TextureNodeHeader* m_textureHeaders;
    const char* m_textureData;
    const char* m_aux;
    const unsigned char* m_materialBits;
    const MaterialHeader* m_materialHeaders;
};
} // namespace TarnelNext
