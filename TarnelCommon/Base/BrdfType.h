#pragma once

// Tarnel::BrdfType: the first engine's closure codes, which the second
// engine's closure classification reads as well. The first engine's device
// programs carry the same list in their shared material header, checked
// against this one when the host build compiles it.
#include <cstdint>

namespace Tarnel
{
enum BrdfType : uint32_t
{
    BRDF_DEFAULT = 0,
    BRDF_LAMBERT = 1,
    BRDF_MICROFACET = 2,
    BRDF_REFLECT = 3,
    BRDF_REFRACT = 4,
    BRDF_EMISSIVE = 5,
    BRDF_LAYERED = 6,
    BRDF_FUR = 7,
    BRDF_DIFFUSE_ORENNAYAR = 8,
    BRDF_TRANSPARENT = 9,
    BRDF_PHONG = 10,
    BRDF_WARD = 11,
    BRDF_ASHIKHMIN = 12,
    BRDF_MICROFACET_GGX = 13,
    BRDF_MICROFACET_REFRACTION = 14,
    BRDF_PASSTHROUGH = 15,
    BRDF_VOLUME = 16,
    BRDF_LAMBERT_REFRACTION = 17,
    BRDF_MICROFACET_ANISOTROPIC_REFLECTION = 18,
    BRDF_MICROFACET_ANISOTROPIC_REFRACTION = 19,
    BRDF_MICROFACET_BECKMANN = 20,
};
} // namespace Tarnel
