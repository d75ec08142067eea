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
} // namespace TarnelTest
