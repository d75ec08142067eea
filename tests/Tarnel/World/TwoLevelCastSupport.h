#pragma once

// What the two-level caster's tests share: random meshes of triangles and
// quads, a brute-force reference cast over every face of every shape in world
// space, and the structure-of-arrays ray buffer the cast kernels read.
#include "Shape/MeshTestSupport.h"
#include "Shape/ShapeBase.h"
#include "Shape/RayCastRecords.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace tarneltest
{
// Segment against triangle p0 p1 p2 (either side): the fraction, or -1.
inline float tlcTriangle(const Tarnel::float4& p0, const Tarnel::float4& p1, const Tarnel::float4& p2,
                         const Tarnel::float4& from, const Tarnel::float4& to)
{
    using namespace Tarnel;
    const float4 n = cross3(p1 - p0, p2 - p0);
    const float d = dot3(from - to, n);
    const float t = dot3(from - p0, n) / d;
    const float4 e = cross3(from - to, from - p0);
    const float b = dot3(p2 - p0, e) / d;
    const float c = -dot3(p1 - p0, e) / d;
    const float a = 1.f - b - c;
    if (!(a >= 0.f && a <= 1.f && b >= 0.f && b <= 1.f && c >= 0.f && c <= 1.f)) return -1.f;
    return t;
}

// A mesh of count random triangles (even k) and quads (odd k) near the unit
// cube, compiled so that it carries its own tree.
inline void tlcRandomMesh(Tarnel::PolygonMesh& m, int count, std::mt19937& rng)
{
    using Tarnel::float4;
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int k = 0; k < count; ++k)
    {
        const float4 c = {u(rng), u(rng), u(rng), 0.f};
        const int base = static_cast<int>(m.m_vtx.getSize());
        const bool quad = k % 2 == 1;
        // Quads are two edge vectors from the first corner; every second
        // one has its last corner lifted off the plane, so that a segment can
        // cross both of its triangles.
        const float4 e1 = {0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.f};
        const float4 e2 = {0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.2f * (u(rng) - 0.5f), 0.f};
        m.m_vtx.pushBack(c);
        m.m_vtx.pushBack(c + e1);
        m.m_vtx.pushBack(c + e1 + e2);
        if (quad) m.m_vtx.pushBack(c + e2 + (k % 4 == 3 ? cross3(e1, e2) * 4.f : float4{0.f, 0.f, 0.f, 0.f}));
        m.m_faces.pushBack(quad ? TarnelTest::makeFace({base, base + 1, base + 2, base + 3})
                                : TarnelTest::makeFace({base, base + 1, base + 2}));
    }
    m.compile();
}

// A shape's corner in world space at a ray's time: placed by its transform,
// then moved by its linear motion (the only motion the tests give shapes).
inline Tarnel::float4 tlcPlaced(const Tarnel::ShapeBase& s, const Tarnel::float4& v, float time)
{
    return s.transform(v) + s.m_linearMotion * time;
}

struct TlcHit
{
    float t = 1.f;
    int face = -1;
    int shape = -1;
};

// The closest crossing within (fMin, tMax) over the faces of the shapes that
// `visible` accepts, the corners placed at the ray's time (to.w).
inline TlcHit tlcReference(const std::vector<Tarnel::ShapeBase*>& shapes, const Tarnel::float4& from,
                           const Tarnel::float4& to, float fMin, float tMax,
                           const std::function<bool(int)>& visible)
{
    using namespace Tarnel;
    TlcHit best;
    best.t = tMax;
    for (size_t s = 0; s < shapes.size(); ++s)
    {
        if (!visible(static_cast<int>(s))) continue;
        const ShapeBase& sh = *shapes[s];
        const float4* v = sh.getVtxPtr();
        for (int k = 0; k < sh.getNElements(); ++k)
        {
            const Face& f = *static_cast<const Face*>(sh.getElement(k));
            float4 p[4];
            for (int j = 0; j < 4; ++j) p[j] = tlcPlaced(sh, v[f.m_v[j]], to.w);
            for (float t : {tlcTriangle(p[0], p[1], p[2], from, to),
                            f.m_type == FACE_QUAD ? tlcTriangle(p[2], p[3], p[0], from, to) : -1.f})
                if (t > fMin && t < best.t) best = {t, k, static_cast<int>(s)};
        }
    }
    return best;
}

// Bytes of a structure-of-arrays buffer holding the rays as its array 0:
// a 32-byte header (header size and capacity, element size and prefix 0),
// then the records.
inline std::vector<char> tlcRaySoa(const std::vector<Tarnel::Ray>& rays)
{
    const uint32_t n = static_cast<uint32_t>(rays.size());
    std::vector<char> bytes(32 + rays.size() * sizeof(Tarnel::Ray), 0);
    const uint32_t header[2] = {(32u << 24) | n, static_cast<uint32_t>(sizeof(Tarnel::Ray)) << 24};
    std::memcpy(bytes.data(), header, sizeof header);
    if (n) std::memcpy(bytes.data() + 32, rays.data(), rays.size() * sizeof(Tarnel::Ray));
    return bytes;
}
} // namespace tarneltest
