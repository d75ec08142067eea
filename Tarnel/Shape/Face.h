#pragma once

// One face of a polygon mesh: the 80-byte record that the host, the device
// scene buffers and scene streams share unchanged.
#include <cstdint>

namespace Tarnel
{
enum FaceType : int32_t
{
    FACE_TRIANGLE = 0,
    FACE_LINE_SEGMENT = 1,
    FACE_QUAD = 2,
    FACE_OTHERS = 3,
};

struct Face
{
    // Index meaning "no entry" in m_n, m_t and m_t1.
    static constexpr int32_t kNone = -1;

    int32_t m_v[4];  // positions; a triangle repeats its third in m_v[3]
    int32_t m_n[4];  // normals, and the tangents of the same entries
    int32_t m_t[4];  // uv channel 0
    int32_t m_t1[4]; // uv channel 1
    int32_t m_m;     // material slot
    FaceType m_type;
    int32_t m_lightIdx; // area light made from the face, -1 for none
    int32_t m_padding;

    // Corners that carry data: 3 for a triangle, 4 for any other face.
    int getNCorners() const { return m_type == FACE_TRIANGLE ? 3 : 4; }
};
static_assert(sizeof(Face) == 80);
} // namespace Tarnel
