#pragma once

// What a polygon mesh keeps about deriving its render mesh: the adaptive
// tessellation parameters, the displacement shader, whether the derivation
// steps have run, and the face BVH.
#include "Bvh/InplaceBVH.h"
#include "Math/Aabb.h"
#include "Math/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>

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
    // The face BVH. Only the OpenCL world reads it: the mesh's compile only
    // marks it wanted, and the first getAccStructure builds it (under the
    // lock, as OpenCL compile jobs may ask from several threads).
    std::unique_ptr<InplaceBVH> m_accStructure;
    bool m_accPending = false;
    std::mutex m_accLock;
    // The per-face boxes are likewise filled when first read after the
    // render mesh is brought up to date (the CPU world never reads them).
    bool m_boxesPending = false;
    std::mutex m_boxLock;
    // The faces were finished (normals, windings, uv indices) with nothing
    // changed since, and the box of their corners then: bringing the render
    // mesh up to date again keeps the faces, their boxes and this box
    // instead of going over every face once more. Whatever may change the
    // faces, positions, normals or uvs clears it.
    bool m_facesFinished = false;
    Aabb m_finishedBox;
};
} // namespace Tarnel
