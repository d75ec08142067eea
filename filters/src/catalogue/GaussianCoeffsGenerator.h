#pragma once

// The "COEFFS" define of the Gaussian blur passes: the 2 r + 1 normalised
// weights exp(-j j / (2 s s)), j = -r .. r, of the radius and sigma
// parameters, as a brace-enclosed list of float literals with six decimals.
// The define follows sigma; the passes follow the radius through their
// "RADIUS" define, so a change of either makes a new program.
#include "engine/Define.h"

#include <memory>
#include <string>

namespace fwx
{
class GaussianCoeffsGenerator : public Define
{
public:
    GaussianCoeffsGenerator(std::shared_ptr<FilterParameter> radius, std::shared_ptr<FilterParameter> sigma);

    // " -D COEFFS={w0f,w1f,...}". FWX_ERROR_INVALID_PARAMETER_TYPE when the
    // radius holds no unsigned or sigma no float.
    std::string GetDefine() override;

private:
    std::shared_ptr<FilterParameter> m_radius;
};
} // namespace fwx
