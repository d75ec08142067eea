#pragma once

// A grid of n x n quads over (n + 1)^2 points, one uv per point (u = x / n,
// v = y / n) and the height of each point from a function; faces as the
// front end builds them, without normals.
#include "Shape/PolygonMesh.h"

#include <memory>
#include <vector>

namespace tarnelbench
{
template <typename Height>
std::unique_ptr<Tarnel::PolygonMesh> makeQuadGrid(int n, Height&& height)
{
    auto m = std::make_unique<Tarnel::PolygonMesh>();
    std::vector<float> uv;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
        {
            m->m_vtx.pushBack({float(x), float(y), height(x, y), 0.f});
            uv.push_back(float(x) / n);
            uv.push_back(float(y) / n);
        }
    m->setUvs(uv.data(), int(uv.size() / 2), 2 * sizeof(float), 2, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            Tarnel::FullFace f{};
            const int a = y * (n + 1) + x;
            const int c[4] = {a, a + 1, a + n + 2, a + n + 1};
            for (int j = 0; j < 4; ++j)
            {
                f.m_v[j] = f.m_t[j] = c[j];
                f.m_n[j] = f.m_t1[j] = Tarnel::Face::kNone;
            }
            f.m_type = Tarnel::FACE_QUAD;
            f.m_lightIdx = -1;
            m->pushFullFace(f);
        }
    m->setMaterial(nullptr);
    return m;
}
} // namespace tarnelbench
