/*
 * Answers host-side questions about a material in two separate ways. The transmission estimate and
 * the volume closures turn the opaque handle into a graph material and pass one of its root nodes
 * to the walkers in MaterialUtilsImpl. eval, sample and pdf never see the graph: they work from
 * one ClosureParams record and the hit. In them m_inVec runs towards the surface and m_outVec away
 * from it, which is why the incoming vector is negated before a cosine is taken.
 */
#include "Material/MaterialUtils.h"

#include "Core/KernelLibrary.h"
#include "Material/MaterialSystem/GraphMaterialDesc.h"
#include "Material/MaterialUtilsImpl.h"

#include <Base/Node.h>

namespace TarnelNext::MaterialUtils
{
namespace
{
// Material handles are engine nodes; only graph materials have graphs.
const GraphMaterialDesc* asGraphMaterial(const void* material)
{
    // The void pointer carries no type, so the handle must have been made from a Tarnel::Node
    // pointer. Nodes of another class become null here, and callers treat that like a null handle.
    return material ? dynamic_cast<const GraphMaterialDesc*>(static_cast<const Tarnel::Node*>(material)) : nullptr;
}

// Values of ClosureParams::m_type that eval, sample and pdf know. Records from getClosuresVolume
// hold node types from 5 to 47 in the same field, so they fall to the default branches.
enum ClosureCode : u8
{
    kLambert = 1,
    kGgxReflection = 2,
    kMirror = 3,
};

// Isotropic GGX terms for squared roughness a2; a cosine of 0 gives 0.
float ggxD(float c, float a2)
{
    if (c == 0.f) return 0.f;
    const float c2 = c * c;
    // k is tan² plus a2. At c = 1 the result is 1 / (PI a2), so a2 = 0.25 gives about 1.27.
    const float k = (1.f - c2) / c2 + a2;
    return a2 / (PI * c2 * c2 * k * k);
}

float ggxG1(float c, float a2)
{
    if (c == 0.f) return 0.f;
    const float c2 = c * c;
    return 2.f / (1.f + std::sqrt(1.f + a2 * (1.f - c2) / c2));
}

float alpha2(const ClosureParams& closure)
{
    const float r = halfBitsToFloat(closure.m_params.m_microfacet.m_roughness);
    // The floor keeps a2 above zero; with a2 = 0 and a cosine of 1, ggxD would divide 0 by 0.
    return std::fmax(1e-7f, r * r);
}

float4 reflectAbout(float4 v, float4 n) { return v - n * (2.f * dot3F4(v, n)); }

// colour G1(cos i) G1(cos o) D(cos h) / (4 |cos i| |cos o|), 0 when either
// cosine is 0.
float4 ggxValue(float4 colour, float cosi, float coso, float cosh, float a2)
{
    if (cosi == 0.f || coso == 0.f) return make_float4(0.f, 0.f, 0.f, 0.f);
    return colour * (ggxG1(cosi, a2) * ggxG1(coso, a2) * ggxD(cosh, a2) / (4.f * std::fabs(cosi) * std::fabs(coso)));
}
} // namespace

float4 estimateTransmission(const void* material, bool* needsEvaluation, bool* exact)
{
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    const GraphMaterialDesc* desc = asGraphMaterial(material);
    if (!desc) return zero;
    bool needs = needsEvaluation ? *needsEvaluation : false;
    bool isExact = exact ? *exact : true;
    float4 result = zero;
    // A volume leaves the caller's exact flag as it came in; the other branch resets both flags
    // first.
    if (desc->m_volume)
        needs = true;
    else
    {
        needs = false;
        isExact = true;
        if (desc->m_surface)
        {
            ShaderInputs unused = {};
            float4 acc = zero;
            bool approximated = false;
            unsigned mask = 0u;
            MaterialUtilsImpl::evaluateTransmission(1.f, desc->m_surface, unused, &acc, &approximated, &needs,
                                                    &isExact, &mask);
            // The bit must match the one evaluateTransmission sets for this type. If only needs
            // was raised, the sum gathered so far is still returned.
            if (mask & (1u << (NODE_CLOSURE_DIFFUSE_REFRACTION - 31u)))
                needs = true;
            else
                result = acc;
        }
    }
    if (needsEvaluation) *needsEvaluation = needs;
    if (exact) *exact = isExact;
    return result;
}

int getClosuresVolume(const void* material, const ShaderInputs& inputs, Buffers* buffers, ClosureParams* closures,
                      int capacity)
{
    const GraphMaterialDesc* desc = asGraphMaterial(material);
    if (!desc || !desc->m_volume || !closures || capacity <= 0) return 0;
    // The walker appends straight into the caller's array and drops what exceeds capacity; its
    // return value is of no use here.
    MaterialUtilsImpl::ClosureOutput out{closures, 0, capacity};
    MaterialUtilsImpl::processNode(1.f, desc->m_volume, inputs, out, buffers);
    return out.m_count;
}

float4 eval(const ClosureParams& closure, const ShaderInputs& inputs, float*)
{
    const float4 colour = decodeRgb(closure.m_coeffxyz);
    switch (closure.m_type)
    {
    case kLambert: return colour * (1.f / PI);
    case kGgxReflection:
    {
        const float4 n = decodeDir32(closure.m_n);
        const float cosi = -dot3F4(inputs.m_inVec, n);
        const float coso = dot3F4(n, inputs.m_outVec);
        const float4 h = normalize3(inputs.m_outVec - inputs.m_inVec);
        return ggxValue(colour, cosi, coso, dot3F4(n, h), alpha2(closure));
    }
    // A mirror reflects into a single direction, so a given outVec has value 0 here and density 0
    // in pdf; only sample gives it weight.
    case kMirror: return make_float4(0.f, 0.f, 0.f, 0.f);
    default: return colour;
    }
}

float4 sample(const ClosureParams& closure, const ShaderInputs& inputs, const float* xi, float4& direction,
              float& pdfOut)
{
    const float4 colour = decodeRgb(closure.m_coeffxyz);
    const float4 zero = make_float4(0.f, 0.f, 0.f, 0.f);
    switch (closure.m_type)
    {
    case kLambert:
        direction = getRandomHemiSphericalCosWeighted(inputs.m_ns, xi);
        pdfOut = std::fabs(dot3F4(inputs.m_ns, direction)) / PI;
        return colour * (1.f / PI);
    case kGgxReflection:
    {
        const float4 ns = inputs.m_ns;
        const float a2 = alpha2(closure);
        const float r = halfBitsToFloat(closure.m_params.m_microfacet.m_roughness);
        float4 h = ns;
        if (!(r < 1e-4f))
        {
            // Inverts the GGX distribution for the half vector: xi[0] = 0 gives the normal itself,
            // and xi[0] = 0.5 with a2 = 1 gives a cosine of 0.707. xi[0] should stay below 1.
            const float cost = 1.f / std::sqrt(1.f + a2 * xi[0] / (1.f - xi[0]));
            const float sint = std::sqrt(std::fmax(0.f, 1.f - cost * cost));
            const float phi = 2.f * PI * xi[1];
            float4 t, b;
            getBasis(ns, t, b);
            h = t * (sint * std::cos(phi)) + b * (sint * std::sin(phi)) + ns * cost;
        }
        // Reflection is the same about h and -h, so the flip only affects the signs of cosh and
        // denom.
        if ((dot3F4(-inputs.m_inVec, ns) < 0.f) != (dot3F4(ns, h) < 0.f)) h = -h;
        direction = reflectAbout(inputs.m_inVec, h);
        const float cosh = dot3F4(ns, h);
        const float denom = 4.f * dot3F4(-inputs.m_inVec, h);
        pdfOut = denom != 0.f ? ggxD(cosh, a2) * cosh / denom : 0.f;
        return ggxValue(colour, -dot3F4(inputs.m_inVec, ns), dot3F4(ns, direction), cosh, a2);
    }
    case kMirror:
    {
        const float4 n = decodeDir32(closure.m_n);
        direction = reflectAbout(inputs.m_inVec, n);
        pdfOut = 1.f;
        const float c = std::fabs(dot3F4(n, direction));
        // Multiplying this weight by the cosine gives the colour back; the cut-off avoids dividing
        // by almost 0 at grazing angles.
        return c < FLT_EPSILON ? zero : colour / c;
    }
    default: return colour;
    }
}

float pdf(const ClosureParams& closure, const ShaderInputs& inputs)
{
    switch (closure.m_type)
    {
    case kLambert: return std::fabs(dot3F4(inputs.m_outVec, inputs.m_ns)) / PI;
    case kGgxReflection:
    {
        const float4 h = normalize3(inputs.m_outVec - inputs.m_inVec);
        const float c = dot3F4(-inputs.m_inVec, h);
        // Written as a negation so that a NaN cosine also ends with density 0.
        if (!(c > 0.f)) return 0.f;
        const float cosh = dot3F4(h, inputs.m_ns);
        return std::fmax(0.f, ggxD(cosh, alpha2(closure)) * cosh / (4.f * c));
    }
    default: return 0.f;
    }
}
} // namespace TarnelNext::MaterialUtils
