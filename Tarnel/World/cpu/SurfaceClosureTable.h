#pragma once

// The closure records of the surface programs that give one record at every
// hit up to the hit's normal and sides (ConstantSurfaceClosure), made at the
// start of a render call from the compiled programs and read by the passes
// at every shading, in place of a run of the program.
#include <cstdint>

#include <Base/Array.h>

#include "Material/GraphMaterialSystem/ConstantSurfaceClosure.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

namespace Tarnel
{
namespace RtEmbreePtImpl
{
class SurfaceClosureTable
{
public:
    // One entry per material record of descs, made with the render call's
    // roughness clamp for the vertices past the camera's.
    void update(const Array<uint4>& program, const Array<gm::GraphMaterialDescCmp>& descs, float roughnessClamp);

    // The record the surface program of material record index gives at the
    // hit in (the arguments of GraphMaterialSystem::execute), where the
    // table holds it; false where the program must run.
    bool shade(const ShaderInputs& in, uint64_t index, int rayDepth, float roughnessClamp,
               gm::ClosureParams& out) const
    {
        return index < m_entries.getSize() &&
               !GraphMaterialSystem::s_localShadingNormalAdaption.load(std::memory_order_relaxed) &&
               m_entries[index].at(in, rayDepth, roughnessClamp, out);
    }

private:
    Array<ConstantSurfaceClosure> m_entries;
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
