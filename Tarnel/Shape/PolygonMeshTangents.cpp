// Tangent frames of polygon meshes: one tangent per normal entry, smoothed by
// face area over the faces that share a vertex and a normal, with the uv
// handedness in w.
#include "Shape/PolygonMesh.h"
#include "Shape/TangentFrame.h"

#include "Math/VectorMath.h"

#include <cmath>
#include <vector>

namespace Tarnel
{
namespace
{
// One corner in a vertex's list: the normal entry it uses and its face.
struct CornerEntry
{
    uint32_t m_normal;
    uint32_t m_face;
};

float signOf(float v) { return std::signbit(v) ? -1.f : 1.f; }

// Tangent (x, y, z unit, w handedness: +1, -1, or 0 without usable uv
// derivatives) and area of every face.
void faceTangents(const PolygonMesh& mesh, std::vector<float4>& tangents, std::vector<float>& areas)
{
    const uint64_t nFaces = mesh.m_faces.getSize();
    tangents.resize(nFaces);
    areas.resize(nFaces);
    for (uint64_t i = 0; i < nFaces; ++i)
    {
        const Face& f = mesh.m_faces[i];
        const float4 p0 = mesh.m_vtx[f.m_v[0]], p1 = mesh.m_vtx[f.m_v[1]], p2 = mesh.m_vtx[f.m_v[2]];
        const FaceUvs& uvs = mesh.getFaceUvs(static_cast<int>(i));
        const float3 t0 = mesh.getUv(uvs.m_t[0], 0), t1 = mesh.getUv(uvs.m_t[1], 0), t2 = mesh.getUv(uvs.m_t[2], 0);
        const float4 g = cross3(p1 - p0, p2 - p0);
        const float lg = length3(g);
        const float4 n = lg != 0.f ? g / lg : g;
        float4 dpdu, dpdv;
        const bool fallback = calcDpDu(n, p0, p1, p2, t0, t1, t2, dpdu, dpdv);
        const float lt = length3(dpdu);
        const float4 t = lt != 0.f ? dpdu / lt : dpdu;
        const float h = fallback ? 0.f : signOf(dot3(cross3(n, dpdu), dpdv));
        tangents[i] = std::isnan(t.x) || std::isnan(t.y) || std::isnan(t.z) ? float4{0.f, 0.f, 0.f, 0.f}
                                                                             : float4{t.x, t.y, t.z, h};
        areas[i] = 0.5f * lg;
        if (f.m_type == FACE_QUAD)
        {
            const float4 p3 = mesh.m_vtx[f.m_v[3]];
            areas[i] += 0.5f * length3(cross3(p0 - p2, p3 - p2));
        }
    }
}

// The corners of every vertex, grouped by vertex in face order. Corners whose
// vertex or normal entry does not exist carry no tangent and are left out.
void cornerLists(const PolygonMesh& mesh, std::vector<uint64_t>& first, std::vector<CornerEntry>& entries)
{
    const uint64_t nVtx = mesh.m_vtx.getSize(), nNormal = mesh.m_n.getSize();
    auto usable = [&](const Face& f, int j) {
        return f.m_v[j] >= 0 && static_cast<uint64_t>(f.m_v[j]) < nVtx && f.m_n[j] >= 0 &&
               static_cast<uint64_t>(f.m_n[j]) < nNormal;
    };
    // Counts per vertex, summed into the end of each vertex's run; filling
    // the faces backwards then moves every end to its run's start, so no
    // second cursor array is needed and the runs keep face order.
    first.assign(nVtx + 1, 0);
    for (const Face& f : mesh.m_faces)
        for (int j = 0; j < f.getNCorners(); ++j)
            if (usable(f, j)) ++first[f.m_v[j]];
    for (uint64_t v = 1; v < nVtx; ++v) first[v] += first[v - 1];
    if (nVtx > 0) first[nVtx] = first[nVtx - 1];
    entries.resize(first[nVtx]);
    for (uint64_t i = mesh.m_faces.getSize(); i-- > 0;)
    {
        const Face& f = mesh.m_faces[i];
        for (int j = f.getNCorners(); j-- > 0;)
            if (usable(f, j))
                entries[--first[f.m_v[j]]] = {static_cast<uint32_t>(f.m_n[j]), static_cast<uint32_t>(i)};
    }
}

bool sameNormal(const float4& a, const float4& b)
{
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}
} // namespace

void PolygonMesh::calculateTangentsIfNeeded()
{
    if (!m_tangents.isEmpty() || m_uv.isEmpty()) return;

    std::vector<float4> faceTangent;
    std::vector<float> faceArea;
    faceTangents(*this, faceTangent, faceArea);
    std::vector<uint64_t> first;
    std::vector<CornerEntry> entries;
    cornerLists(*this, first, entries);

    // Unused normal entries keep the zero tangent.
    if (!m_tangents.setSize(m_n.getSize(), false)) return;
    const half4 zero = make_half4(0.f, 0.f, 0.f, 0.f);
    std::fill(m_tangents.begin(), m_tangents.end(), zero);

    std::vector<CornerEntry> work, group;
    work.reserve(128);
    group.reserve(128);
    const float4 none = {0.f, 0.f, 0.f, 0.f};
    for (uint64_t v = 0; v + 1 < first.size(); ++v)
    {
        work.assign(entries.begin() + first[v], entries.begin() + first[v + 1]);
        while (!work.empty())
        {
            const CornerEntry seed = work.back();
            work.pop_back();
            const float4& ts = faceTangent[seed.m_face];
            float4 a = {ts.x * faceArea[seed.m_face], ts.y * faceArea[seed.m_face], ts.z * faceArea[seed.m_face],
                        ts.w};
            const float4 nk = getNormal(static_cast<int>(seed.m_normal), none);
            group.assign(1, seed);
            for (size_t idx = work.size(); idx-- > 0;)
            {
                const CornerEntry e = work[idx];
                if (e.m_normal != seed.m_normal && !sameNormal(nk, getNormal(static_cast<int>(e.m_normal), none)))
                    continue;
                const float4& te = faceTangent[e.m_face];
                const float q = te.w, r = a.w;
                float4 add = {te.x * faceArea[e.m_face], te.y * faceArea[e.m_face], te.z * faceArea[e.m_face], q};
                if (q == 0.f)
                {
                    if (r != 0.f) continue;
                }
                else if (r == 0.f)
                    continue;
                else if (q * r < 0.f)
                {
                    // Mirrored uvs: flip into the group's handedness.
                    if (r < 0.f)
                        a = -a;
                    else
                        add = -add;
                }
                a += add;
                work[idx] = work.back();
                work.pop_back();
                group.push_back(e);
            }
            float4 t = ts;
            if (group.size() > 1)
            {
                const float l = length3(a);
                t = l != 0.f ? a / l : a;
            }
            const half4 out = make_half4(t.x, t.y, t.z, signOf(t.w));
            for (const CornerEntry& e : group) m_tangents[e.m_normal] = out;
        }
    }
}
} // namespace Tarnel
