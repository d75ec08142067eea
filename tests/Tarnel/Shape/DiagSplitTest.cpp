#include "BoxTestSupport.h"

#include "Shape/DiagSplit.h"
#include "Shape/OsdUtils.h"

#include <gtest/gtest.h>
#include <opensubdiv/far/primvarRefiner.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;
namespace Far = OpenSubdiv::Far;

namespace
{
std::vector<OsdVertex> basePositions(const PolygonMesh& m)
{
    std::vector<OsdVertex> p;
    for (int i = 0; i < m.getNVtx(); ++i) p.push_back({m.m_vtx[i].x, m.m_vtx[i].y, m.m_vtx[i].z});
    return p;
}

constexpr float2 kCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
} // namespace

// At a face corner the limit surface point and normal are OpenSubdiv's own
// limit of that vertex; points are w 0, normals unit length, uvs third 0.
TEST(DiagSplitTest, CornersMatchOpenSubdivLimit)
{
    PolygonMesh m;
    makeUvBox(m, 2.f, true);
    const DiagSplit split(&m);

    std::unique_ptr<Far::TopologyRefiner> ref(
        OsdUtils::createTopologyRefiner(&m, OsdUtils::SCHEME_CATMARK));
    ASSERT_TRUE(ref);
    std::vector<OsdVertex> src = basePositions(m), pos(src.size()), du(src.size()), dv(src.size());
    std::vector<OsdVertex> fsrc, flim;
    for (int i = 0; i < m.getNUv(0); ++i)
        fsrc.push_back({float(m.m_uv[i].x), float(m.m_uv[i].y), 0.f});
    flim.resize(fsrc.size());
    OsdVertex* dstPos = pos.data();
    OsdVertex* dstDu = du.data();
    OsdVertex* dstDv = dv.data();
    OsdVertex* dstUv = flim.data();
    Far::PrimvarRefiner(*ref).Limit(src.data(), dstPos, dstDu, dstDv);
    Far::PrimvarRefiner(*ref).LimitFaceVarying(fsrc.data(), dstUv, 0);

    for (int f = 0; f < m.getNElements(); ++f)
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE(testing::Message() << "face " << f << " corner " << j);
            float3 uv;
            float4 n;
            const float4 p = split.evalVertexOsd(f, kCorners[j], &uv, &n);
            const int v = m.m_faces[f].m_v[j];
            EXPECT_NEAR(p.x, pos[v].x, 1e-4f);
            EXPECT_NEAR(p.y, pos[v].y, 1e-4f);
            EXPECT_NEAR(p.z, pos[v].z, 1e-4f);
            EXPECT_EQ(p.w, 0.f);
            // The limit tangents of a vertex follow its own first edge, so
            // only the direction of the normal is comparable: |n . want| = 1.
            const float4 want = limitNormal(du[v], dv[v]);
            EXPECT_NEAR(std::fabs(dot3(n, want)), 1.f, 1e-4f);
            EXPECT_NEAR(length3(n), 1.f, 1e-5f);
            // Outward: the corner points away from the box centre.
            EXPECT_GT(dot3(n, p - float4{1.f, 0.5f, 0.5f, 0.f}), 0.f);
            const int t = m.getFaceUvs(f).m_t[j];
            EXPECT_NEAR(uv.x, flim[t].x, 1e-4f);
            EXPECT_NEAR(uv.y, flim[t].y, 1e-4f);
            EXPECT_EQ(uv.z, 0.f);
        }

    // The value arrays: base, refined levels, local points, in that order.
    ASSERT_GE(split.getVertices().getSize(), uint64_t(m.getNVtx()));
    EXPECT_EQ(split.getVertices()[6].x, 2.f);
    ASSERT_GE(split.getFVarValues().getSize(), uint64_t(m.getNUv(0)));
    EXPECT_EQ(split.getFVarValues()[5].x, float(m.m_uv[5].x));
}

// A hole face and a face index outside the mesh take the bilinear path: the
// blended corner position (with its w), the unnormalised blend of the corner
// normals and the blended uv with its third component; toWorld places the
// position only.
TEST(DiagSplitTest, FacesWithoutPatchEvaluateBilinearly)
{
    PolygonMesh m;
    makeUvBox(m, 2.f, true);
    m.m_vtx[0].w = 1.f;
    m.m_n[0] = make_half4(0.f, 0.f, -1.f, 0.5f);
    m.m_uv[1].z = half(0.25f);
    m.m_holeIndices.pushBack(0);
    m.m_translation = {10, 0, 0, 0};
    const DiagSplit split(&m);

    const float2 st = {0.25f, 0.5f};
    float3 uv;
    float4 n;
    const float4 p = split.evalVertexOsd(0, st, &uv, &n);
    float3 uvLin;
    float4 nLin;
    const float4 lin = split.evalVertexLinear(0, st, &uvLin, &nLin);
    // Face 0's corners V0..V3 are vertices 0, 3, 2, 1.
    EXPECT_FLOAT_EQ(p.x, (0.75f * 0 + 0.25f * 0) * 0.5f + (0.25f * 2 + 0.75f * 2) * 0.5f);
    EXPECT_FLOAT_EQ(p.y, (0.75f * 0 + 0.25f * 1) * 0.5f + (0.25f * 1 + 0.75f * 0) * 0.5f);
    EXPECT_FLOAT_EQ(p.w, 0.75f * 0.5f);
    EXPECT_EQ(p.x, lin.x);
    EXPECT_FLOAT_EQ(n.w, 0.5f); // every corner uses entry 0
    EXPECT_EQ(n.z, nLin.z);
    EXPECT_FLOAT_EQ(uv.z, 0.25f * 0.25f * 0.5f); // corner 1 weighs s(1 - t)
    EXPECT_EQ(uv.x, uvLin.x);

    const float4 world = split.evalVertex(0, st, nullptr, nullptr, true);
    EXPECT_FLOAT_EQ(world.x, p.x + 10.f);
    EXPECT_FLOAT_EQ(split.evalVertex(0, st, nullptr, nullptr, false).x, p.x);

    for (int face : {-1, 6, 1 << 30})
    {
        const float4 q = split.evalVertexOsd(face, st, &uv, &n);
        EXPECT_EQ(q.x, 0.f);
        EXPECT_EQ(n.z, 0.f);
        EXPECT_EQ(uv.x, 0.f);
    }
    // Other faces still lie on the limit surface (w 0).
    EXPECT_EQ(split.evalVertexOsd(1, st, nullptr, nullptr).w, 0.f);
}

// Without uvs the limit path gives uv (0, 0, 0); a collapsed face gives the
// zero normal; a face naming a missing vertex leaves every face bilinear.
TEST(DiagSplitTest, MeshesWithoutUvsOrDegenerateAreSafe)
{
    PolygonMesh m;
    makeUvBox(m, 2.f, false);
    const DiagSplit split(&m);
    float3 uv = {1, 1, 1};
    float4 n;
    const float4 p = split.evalVertexOsd(3, {0.5f, 0.5f}, &uv, &n);
    EXPECT_EQ(uv.x, 0.f);
    EXPECT_EQ(uv.y, 0.f);
    EXPECT_EQ(uv.z, 0.f);
    EXPECT_GT(p.x, 1.5f);
    EXPECT_NEAR(n.x, 1.f, 1e-4f);
    EXPECT_EQ(split.getFVarValues().getSize(), 0u);

    PolygonMesh flat;
    addVertices(flat, {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}});
    flat.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    const DiagSplit collapsed(&flat);
    collapsed.evalVertexOsd(0, {0.5f, 0.5f}, nullptr, &n);
    EXPECT_EQ(n.x, 0.f);
    EXPECT_EQ(n.y, 0.f);
    EXPECT_EQ(n.z, 0.f);
    EXPECT_EQ(n.w, 0.f);

    PolygonMesh broken;
    makeUvBox(broken, 2.f, true);
    broken.m_faces[4].m_v[0] = -5;
    const DiagSplit unrefined(&broken);
    const float4 q = unrefined.evalVertexOsd(1, {0.f, 0.f}, nullptr, nullptr);
    EXPECT_EQ(q.x, 0.f); // vertex 4 itself, not its limit
    EXPECT_EQ(q.z, 1.f);
}
