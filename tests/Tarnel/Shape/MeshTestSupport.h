#pragma once

// Small polygon meshes for the shape tests, built the way the front end fills
// a mesh: positions, optional normals, faces with every index -1 that is not
// given.
#include "Shape/PolygonMesh.h"

#include <initializer_list>
#include <random>
#include <vector>

namespace TarnelTest
{
inline Tarnel::Face makeFace(std::initializer_list<int> v)
{
    Tarnel::Face f{};
    for (int j = 0; j < 4; ++j) f.m_v[j] = f.m_n[j] = -1;
    int j = 0;
    for (int i : v) f.m_v[j++] = i;
    f.m_type = j == 3 ? Tarnel::FACE_TRIANGLE : Tarnel::FACE_QUAD;
    if (j == 3) f.m_v[3] = f.m_v[2];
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
    m.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    m.holdFaceUvs();
    for (int j = 0; j < 4; ++j) m.m_faceUvs[m.m_faceUvs.getSize() - 1].m_t[j] = j;
}

inline Tarnel::float4 toFloat4(const Tarnel::half4& h)
{
    return {float(h.x), float(h.y), float(h.z), float(h.w)};
}

// A compiled mesh of count random faces in the unit cube, triangles and
// quads in turn, each within 0.1 of its random centre.
inline void randomFaceSoup(Tarnel::PolygonMesh& m, int count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int k = 0; k < count; ++k)
    {
        const Tarnel::float4 c = {u(rng), u(rng), u(rng), 0.f};
        const int base = static_cast<int>(m.m_vtx.getSize());
        const bool quad = k % 2 == 1;
        for (int j = 0; j < (quad ? 4 : 3); ++j)
            m.m_vtx.pushBack(
                c + Tarnel::float4{0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.f});
        m.m_faces.pushBack(quad ? makeFace({base, base + 1, base + 2, base + 3}) : makeFace({base, base + 1, base + 2}));
    }
    m.compile();
}
} // namespace TarnelTest
