#pragma once

// Small polygon meshes for the shape tests, built the way the front end fills
// a mesh: positions, optional normals, faces with every index -1 that is not
// given.
#include "Shape/PolygonMesh.h"

#include <initializer_list>
#include <vector>

namespace TarnelTest
{
inline Tarnel::Face makeFace(std::initializer_list<int> v)
{
    Tarnel::Face f{};
    for (int j = 0; j < 4; ++j) f.m_v[j] = f.m_n[j] = f.m_t[j] = f.m_t1[j] = -1;
    int j = 0;
    for (int i : v) f.m_v[j++] = i;
    f.m_type = j == 3 ? Tarnel::FACE_TRIANGLE : Tarnel::FACE_QUAD;
    if (j == 3) f.m_v[3] = f.m_v[2];
    f.m_lightIdx = -1;
    return f;
}

inline void addVertices(Tarnel::PolygonMesh& m, std::initializer_list<Tarnel::float4> ps)
{
    for (const Tarnel::float4& p : ps) m.m_vtx.pushBack(p);
}

inline void addNormal(Tarnel::PolygonMesh& m, float x, float y, float z)
{
    m.m_n.pushBack(Tarnel::make_half4(x, y, z, 0.f));
}

// Stores two-component uvs (channel 0 or 1) through setUvs.
inline void setUv2(Tarnel::PolygonMesh& m, const std::vector<float>& xy, int channel = 0)
{
    m.setUvs(xy.data(), static_cast<int>(xy.size() / 2), 2 * sizeof(float), 2, channel);
}

// A unit quad in the xy plane, counter-clockwise seen from +z, uv index j on
// corner j.
inline void makeUnitQuad(Tarnel::PolygonMesh& m)
{
    addVertices(m, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
    Tarnel::Face f = makeFace({0, 1, 2, 3});
    for (int j = 0; j < 4; ++j) f.m_t[j] = j;
    m.m_faces.pushBack(f);
}

inline Tarnel::float4 toFloat4(const Tarnel::half4& h)
{
    return {float(h.x), float(h.y), float(h.z), float(h.w)};
}
} // namespace TarnelTest
