#pragma once

// TarnelNext::DirectionalLight: light from the direction the node's rotation
// turns -z into, light type 2; its angle (default 0) is the angular radius
// of its soft shadow. No box and no power of its own.
#include "Core/LightBase.h"

namespace TarnelNext
{
class DirectionalLight : public LightBase
{
public:
    explicit DirectionalLight(uint32_t id);

    // toLight = rotate(q, -z) * distance, pdf 1; the angle is not used.
    float4 sample(const float4& n, const float4& x, const float3& xi, float4& toLight, float& pdf, float distance,
                  float) const override;
};
} // namespace TarnelNext
