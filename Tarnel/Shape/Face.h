#pragma once

// One face of a polygon mesh as the host holds it (36 bytes: corners,
// normals, type), the uv corner indices that a mesh with uvs holds beside its
// faces, and the 80-byte record that scene streams store and the device scene
// buffers take (with the face's area light, which a mesh holds beside its
// faces too, and its material slot, which the device binding fills).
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
    // Index meaning "no entry" in m_n (and FaceUvs' m_t and m_t1), and no
    // area light.
    static constexpr int32_t kNone = -1;

    int32_t m_v[4]; // positions; a triangle repeats its third in m_v[3]
    int32_t m_n[4]; // normals, and the tangents of the same entries
    FaceType m_type;

    // Corners that carry data: 3 for a triangle, 4 for any other face.
    int getNCorners() const { return m_type == FACE_TRIANGLE ? 3 : 4; }
};
static_assert(sizeof(Face) == 36);

// The uv entries of one face's corners, per channel.
struct FaceUvs
{
    int32_t m_t[4];  // uv channel 0
    int32_t m_t1[4]; // uv channel 1
};
static_assert(sizeof(FaceUvs) == 32);
// Every corner without a uv in either channel.
inline constexpr FaceUvs kNoFaceUvs = {{Face::kNone, Face::kNone, Face::kNone, Face::kNone},
                                            {Face::kNone, Face::kNone, Face::kNone, Face::kNone}};

// A face with its uvs in one record: the layout of scene streams and of the
// device scene buffers.
struct FullFace
{
    int32_t m_v[4];
    int32_t m_n[4];
    int32_t m_t[4];
    int32_t m_t1[4];
    int32_t m_m; // material slot on the device (0 in streams)
    FaceType m_type;
    int32_t m_lightIdx; // area light made from the face, -1 for none
    int32_t m_padding;

    int getNCorners() const { return m_type == FACE_TRIANGLE ? 3 : 4; }
};
static_assert(sizeof(FullFace) == 80);

inline FullFace fullFace(const Face& f, const FaceUvs& t, int32_t light)
{
    FullFace r;
    for (int j = 0; j < 4; ++j)
    {
        r.m_v[j] = f.m_v[j];
        r.m_n[j] = f.m_n[j];
        r.m_t[j] = t.m_t[j];
        r.m_t1[j] = t.m_t1[j];
    }
    r.m_m = 0;
    r.m_type = f.m_type;
    r.m_lightIdx = light;
    r.m_padding = 0;
    return r;
}

// The face and its uvs of a record; true when some corner has a uv.
inline bool splitFace(const FullFace& r, Face& f, FaceUvs& t)
{
    bool uv = false;
    for (int j = 0; j < 4; ++j)
    {
        f.m_v[j] = r.m_v[j];
        f.m_n[j] = r.m_n[j];
        t.m_t[j] = r.m_t[j];
        t.m_t1[j] = r.m_t1[j];
        uv = uv || r.m_t[j] != Face::kNone || r.m_t1[j] != Face::kNone;
    }
    f.m_type = r.m_type;
    return uv;
}
} // namespace Tarnel
