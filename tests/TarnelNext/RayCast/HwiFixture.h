#pragma once

// Hardware BVHs for test meshes: what the mesh compile keeps per mesh (its
// converted Bvh4 and the node map into it), made here from the mesh's own
// four-wide FatBVH.
#include "Core/PolygonMesh.h"
#include "RayCast/Bvh4.h"

#include <gtest/gtest.h>

namespace hwitest
{
using namespace TarnelNext;

// The box of the mesh's first triangle: the root box of a one-leaf BVH.
inline Aabb firstLeafBox(const PolygonMesh& m)
{
    float4 a, b, c, d;
    m.getVtx4(0, a, b, c, d);
    Aabb box;
    box.grow(a), box.grow(b), box.grow(c);
    return box;
}

inline Bvh4<FatBVH>* attachBvh4(PolygonMesh* m)
{
    PolygonMeshState& st = m->getState();
    EXPECT_NE(nullptr, st.m_bvh);
    st.m_bvh2Bvh4NodesIdxMap.clear();
    Bvh4ShapeMaps none;
    const Aabb leafBox = firstLeafBox(*m);
    auto* b = new Bvh4<FatBVH>(st.m_bvh, m->getXformId(), false, &leafBox, st.m_bvh2Bvh4NodesIdxMap, none, m, true);
    if (st.m_bvh4) st.m_bvh4->removeReference();
    st.m_bvh4 = b;
    st.m_bvh4Nodes = b->getTotalNodes();
    return b;
}
} // namespace hwitest
