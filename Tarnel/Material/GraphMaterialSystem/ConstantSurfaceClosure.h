#pragma once

// The closure record of a surface program that gives the same record at
// every hit apart from the fields the interpreter takes from the hit itself.
//
// Such a program runs straight from its root through constant, arithmetic,
// lerp and HSV nodes to one leaf closure of a kind that reads nothing of the
// hit but the shading normal and the sides: a diffuse, microfacet (not
// anisotropic), Phong, reflection, refraction, transparent, pass-through or
// emissive closure. GraphMaterialSystem::getConstantSurface runs the program
// once for the record at the camera vertex (no roughness clamp) and once for
// deeper vertices with the render call's clamp; at a hit `at` copies that
// record and fills in
//   - the normal, where the leaf's normal is left unconnected: the hit's
//     shading normal, turned to the side of the hit for the closures that
//     take it so (diffuse, microfacet reflection, Phong);
//   - the colour of an emission or pass-through seen from behind (black).
// What the interpreter gives at a degenerate shading normal (no closure),
// with a clamp other than the one the record was made with, or with the
// shading normal adaption on, is left to the interpreter (`at` is false).
#include <cstdint>
#include <cstring>

#include "ClKernels/ClosureParams.h"
#include "Material/closures/ShaderInputs.h"
#include "Math/VectorMath.h"

namespace Tarnel
{
struct ConstantSurfaceClosure
{
    // Where the record's normal comes from.
    enum NormalSource : uint8_t
    {
        kNormalOfProgram,     // a connected lane: part of the record
        kShadingNormal,       // the hit's shading normal as it is
        kShadingNormalSided,  // the shading normal times the side of the hit
    };

    // [0] at ray depth 0 (no roughness clamp), [1] at any other depth with
    // m_roughnessClamp.
    gm::ClosureParams m_record[2];
    float m_roughnessClamp = 0.f;
    NormalSource m_normal = kNormalOfProgram;
    // An emission or pass-through: black where the ray meets the geometric
    // normal's back (dot(ng, inVec) > 0).
    bool m_blackFromBehind = false;
    // Whether the records hold a program's closure at all.
    bool m_valid = false;

    // The record the program gives at the hit in (at rayDepth, with the
    // caller's roughness clamp); false where the program must run instead.
    bool at(const ShaderInputs& in, int rayDepth, float roughnessClamp, gm::ClosureParams& out) const
    {
        if (!m_valid || dot3(in.m_n, in.m_n) < 0.1f) return false;
        const gm::ClosureParams* record = &m_record[0];
        if (rayDepth != 0)
        {
            uint32_t given, made;
            std::memcpy(&given, &roughnessClamp, sizeof given);
            std::memcpy(&made, &m_roughnessClamp, sizeof made);
            if (given != made) return false;
            record = &m_record[1];
        }
        std::memcpy(static_cast<void*>(&out), record, sizeof out);
        if (m_normal != kNormalOfProgram)
        {
            // The interpreter's side is 1 on the front (fourth lane 1), else -1.
            const float side = m_normal == kShadingNormalSided ? (in.getSide() == 1.f ? 1.f : -1.f) : 1.f;
            out.m_nx = m_normal == kShadingNormalSided ? in.m_n.x * side : in.m_n.x;
            out.m_ny = m_normal == kShadingNormalSided ? in.m_n.y * side : in.m_n.y;
            out.m_nz = m_normal == kShadingNormalSided ? in.m_n.z * side : in.m_n.z;
        }
        if (m_blackFromBehind && dot3(in.m_ng, in.m_inVec) > 0.f) out.m_coeffx = out.m_coeffy = out.m_coeffz = 0.f;
        return true;
    }
};
} // namespace Tarnel
