#pragma once

// The closure side of an explicit light connection on the CPU path: every
// closure's value times cosine towards the light and the mixture density,
// with the side, light-flag and suppression steps of the kernel texts, in
// one pass over the list (brdfEvalEachPdfAll, brdf_clampFcos,
// blockLightContribution and brdfSuppression with the same arithmetic).
#include "Core/KernelLibrary.h"

namespace TarnelNext
{
// Lambert reflection's share of connectionBrdf, in scalars: the value
// times cosine (type in w) after the side, light-flag and suppression steps,
// and the density p. cosIO is the product of the hit's cosines with the
// geometric normal towards the viewer and the light; nrm is the closure's
// decoded normal (getNG), colour its decoded colour (getCoeffG) where the
// caller has it, else null.
[[gnu::always_inline]] inline float4 connectionLambert(const ClosureParams* closure, const float4& nrm,
                                                       const float4* colour, const float4& inVec, const float4& w,
                                                       float cosIO, u32 lightFlags, float prevRoughness,
                                                       float causticsReduction, float& p)
{
    constexpr u32 type = NODE_CLOSURE_DIFFUSE;
    // brdfSameSide: the normal's cosine with w serves it and the value.
    const float cosOut = dot3F4(nrm, w);
    float x = 0.f, y = 0.f, z = 0.f;
    p = 0.f;
    if (-dot3F4(nrm, inVec) * cosOut > 0.f)
    {
        const float k = fabs(cosOut) / PI;
        p = k;
        const float4 c = colour ? *colour : getCoeffG(closure);
        x = c.x * k;
        y = c.y * k;
        z = c.z * k;
    }
    // brdf_clampFcos (a reflection) and blockLightContribution.
    if (cosIO > 0.f || (brdf_getRayFlag(type) & lightFlags) == 0u) x = y = z = 0.f;
    if (causticsReduction != 0.f)
    {
        const float k = brdfSuppressionWeight(prevRoughness, 1.f, causticsReduction);
        if (k != 1.f)
        {
            x *= k;
            y *= k;
            z *= k;
        }
    }
    return make_float4(x, y, z, (float)type);
}

// The closures' values times cosine towards the light w (type in w) and
// their mixture density, in one pass (lit: whether a value with a closure
// type is not zero): brdfEvalEachPdfAll, then brdf_clampFcos against the
// geometric normal, blockLightContribution of the light's flags and
// brdfSuppression, closure by closure with the same arithmetic. normals[i]
// is getNG(&closures[i]); plainColour, for a single Lambert closure, its
// getCoeffG where the caller has it (null: decoded here).
[[gnu::always_inline]] inline float connectionBrdf(const ClosureParams* closures, const float4* normals, int n,
                                                   const float4& inVec,
                                                   const float4& w, const float4& ng, u32 lightFlags,
                                                   float prevRoughness, float causticsReduction, float4* fcos,
                                                   bool& lit, const float4* plainColour = nullptr)
{
    lit = false;
    float pdf = 0.f;
    const float cosI = dot3F4(ng, inVec);
    const float cosO = dot3F4(ng, w);
    // A single Lambert lobe calls nothing: its values stay in registers.
    if (n == 1 && closures[0].m_type == NODE_CLOSURE_DIFFUSE)
    {
        float p;
        const float4 f = connectionLambert(closures, normals[0], plainColour, inVec, w, 1.f * cosI * cosO, lightFlags,
                                           prevRoughness, causticsReduction, p);
        const float weight = loadHalf(closures[0].m_pdf);
        if (weight != 0.f) pdf += weight * p;
        fcos[0] = f;
        lit = !isZero3(f);
        return pdf;
    }
    for (int i = 0; i < n; ++i)
    {
        const ClosureParams* closure = &closures[i];
        const u32 type = closure->m_type;
        float p;
        float4 f;
        if (type == NODE_CLOSURE_DIFFUSE)
            f = connectionLambert(closure, normals[i], nullptr, inVec, w, 1.f * cosI * cosO, lightFlags, prevRoughness,
                                  causticsReduction, p);
        else
        {
            f = brdfWithType(brdfEvalPdfOutOfLine(closure, inVec, w, &p), type);
            const u32 t = u32(f.w);
            const float side = brdf_IsReflection(t) ? 1.f : -1.f;
            if (side * cosI * cosO > 0.f || (brdf_getRayFlag(t) & lightFlags) == 0u)
                f = make_float4(0.f, 0.f, 0.f, f.w);
            if (causticsReduction != 0.f)
            {
                const float k = brdfSuppressionWeight(prevRoughness, brdfGetRoughness(closure), causticsReduction);
                if (k != 1.f)
                {
                    f.x *= k;
                    f.y *= k;
                    f.z *= k;
                }
            }
        }
        const float weight = loadHalf(closure->m_pdf);
        if (weight != 0.f) pdf += weight * p;
        fcos[i] = f;
        lit = lit || (f.w != 0.f && !isZero3(f));
    }
    return pdf;
}
} // namespace TarnelNext
