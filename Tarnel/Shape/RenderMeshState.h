#pragma once

// What a polygon mesh keeps about deriving its render mesh: the adaptive
// tessellation parameters, the displacement shader, whether the derivation
// steps have run, and the face BVH.
#include "Bvh/InplaceBVH.h"
#include "Math/VectorTypes.h"

#include <cstdint>
#include <memory>

namespace Tarnel
{
class MaterialNode;

struct RenderMeshState
{
    float4 m_cameraPos = {0.f, 0.f, 0.f, 0.f};
    // Not 0: adaptive tessellation is on.
    float m_pixelArea = 0.f;
    int32_t m_subdivisionFactor = 0;
    // Referenced by the mesh.
    MaterialNode* m_displacementShader = nullptr;
    bool m_processed = false;
    // Built by the mesh's compile.
    std::unique_ptr<InplaceBVH> m_accStructure;
};
} // namespace Tarnel
