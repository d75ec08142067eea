#pragma once

// An axis-aligned box mesh for the subdivision tests: corners (0|x, 0|1, 0|1)
// and six outward quads.
#include "MeshTestSupport.h"

namespace TarnelTest
{
inline constexpr int kBoxQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                        {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

inline void addBoxVertices(Tarnel::PolygonMesh& m, float x)
{
    addVertices(m, {{0, 0, 0, 0}, {x, 0, 0, 0}, {x, 1, 0, 0}, {0, 1, 0, 0},
                    {0, 0, 1, 0}, {x, 0, 1, 0}, {x, 1, 1, 0}, {0, 1, 1, 0}});
}

// The box with its six faces, one normal entry per face and, when uvs is
// set, uvs per face corner (24 entries, so channel 0 has seams).
inline void makeUvBox(Tarnel::PolygonMesh& m, float x, bool uvs)
{
    addBoxVertices(m, x);
    static constexpr float kN[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                       {1, 0, 0},  {0, 1, 0}, {-1, 0, 0}};
    std::vector<float> uv;
    for (int f = 0; f < 6; ++f)
    {
        Tarnel::Face face =
            makeFace({kBoxQuads[f][0], kBoxQuads[f][1], kBoxQuads[f][2], kBoxQuads[f][3]});
        addNormal(m, kN[f][0], kN[f][1], kN[f][2]);
        Tarnel::FaceUvs corners = Tarnel::kNoFaceUvs;
        for (int j = 0; j < 4; ++j)
        {
            face.m_n[j] = f;
            corners.m_t[j] = uvs ? 4 * f + j : -1;
            uv.push_back(float(j == 1 || j == 2) * 0.5f + 0.1f * f);
            uv.push_back(float(j >= 2) * 0.5f);
        }
        m.m_faces.pushBack(face);
        if (uvs)
        {
            m.holdFaceUvs();
            m.m_faceUvs[m.m_faceUvs.getSize() - 1] = corners;
        }
    }
    if (uvs) setUv2(m, uv);
}
} // namespace TarnelTest
