/*
 * Sorts a closure code into classes by plain equality tests: narrow predicates name the codes, and
 * wider ones are built from them. A code that no narrow predicate names is false in the wider
 * classes too, so a new closure has to be entered in the narrow predicate it belongs to before the
 * wider ones see it. No state is kept between calls.
 */
#pragma once

// Host classification of the first engine's closure codes (Tarnel::BrdfType).
#include <Base/BrdfType.h>

namespace TarnelNext
{
using Tarnel::BrdfType;
inline bool brdfIsDiffuseReflection(unsigned t) { return t == Tarnel::BRDF_LAMBERT || t == Tarnel::BRDF_DIFFUSE_ORENNAYAR; }
inline bool brdfIsDiffuseRefraction(unsigned t) { return t == Tarnel::BRDF_LAMBERT_REFRACTION; }
inline bool brdfIsDiffuse(unsigned t) { return brdfIsDiffuseReflection(t) || brdfIsDiffuseRefraction(t); }
inline bool brdfIsSpecReflection(unsigned t) { return t == Tarnel::BRDF_REFLECT; }
inline bool brdfIsSpecRefraction(unsigned t) { return t == Tarnel::BRDF_REFRACT; }
inline bool brdfIsSpecular(unsigned t) { return brdfIsSpecReflection(t) || brdfIsSpecRefraction(t); }
inline bool brdfIsGlossyReflection(unsigned t)
{
    return t == Tarnel::BRDF_MICROFACET || t == Tarnel::BRDF_MICROFACET_BECKMANN || t == Tarnel::BRDF_PHONG ||
           t == Tarnel::BRDF_WARD || t == Tarnel::BRDF_MICROFACET_ANISOTROPIC_REFLECTION;
}
inline bool brdfIsGlossyRefraction(unsigned t)
{
    return t == Tarnel::BRDF_MICROFACET_REFRACTION || t == Tarnel::BRDF_MICROFACET_ANISOTROPIC_REFRACTION;
}
inline bool brdfIsGlossy(unsigned t) { return brdfIsGlossyReflection(t) || brdfIsGlossyRefraction(t); }
inline bool brdfIsTransparent(unsigned t) { return t == Tarnel::BRDF_TRANSPARENT; }
// Diffuse reflection is left out: BRDF_LAMBERT answers false here although brdfIsDiffuseReflection
// accepts it.
inline bool brdfIsReflection(unsigned t) { return brdfIsSpecReflection(t) || brdfIsGlossyReflection(t); }
inline bool brdfIsRefraction(unsigned t) { return brdfIsSpecRefraction(t) || brdfIsGlossyRefraction(t); }
// Wider than brdfIsRefraction: BRDF_LAMBERT_REFRACTION and BRDF_TRANSPARENT count here but not
// there.
inline bool brdfIsTransmission(unsigned t)
{
    return brdfIsDiffuseRefraction(t) || brdfIsRefraction(t) || brdfIsTransparent(t);
}
inline bool brdfIsSingular(unsigned t) { return brdfIsSpecular(t) || brdfIsTransparent(t); }
inline bool brdfIsEmissive(unsigned t) { return t == Tarnel::BRDF_EMISSIVE; }
} // namespace TarnelNext
