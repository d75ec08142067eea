/*
 * Packs a short list of faces into raw byte buffers and fills a node header that points into them,
 * all in one constructor. Each offset is taken from the buffer size where its section begins, then
 * stored in the first 16 bytes of the face buffer or in the header, so the order of the writes is
 * the layout. Positions, normals and UVs hold one entry per corner in the same order.
 */
#pragma once

// A few explicit faces (triangles and quads) in the kernels' mesh layout:
// one face block with uncompressed-looking index tables (every corner its
// own vertex), float positions, half normals and one set of half UVs, and a
// node header at the identity transform. Faces use material `material`
// unless perFace is given.
#include "Core/KernelLibrary.h"

#include <bit>
#include <cstring>
#include <vector>

namespace nexttest
{
struct SmallFace
{
    // The size of m_p decides the face: 4 makes a quad, any other size is tagged a triangle.
    // Missing normals or UVs become zeros and surplus ones are ignored.
    std::vector<TarnelNext::float4> m_p, m_n, m_uv; // 3 or 4 corners each
};

struct SmallMeshFixture
{
    std::vector<uint8_t> faces, vertices, aux;
    TarnelNext::XformNodeHeader header{};

    template <typename T>
    static void put(std::vector<uint8_t>& b, size_t at, T v)
    {
        // Grows but never shrinks, so writing at b.size() appends and writing lower overwrites in
        // place.
        if (b.size() < at + sizeof v) b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
    }
    static void align(std::vector<uint8_t>& b, size_t a) { b.resize((b.size() + a - 1) / a * a); }

    explicit SmallMeshFixture(const std::vector<SmallFace>& list, uint32_t material = 0)
    {
        const uint32_t n = uint32_t(list.size()); // at most 64: one index block
        std::vector<int> first;                   // first vertex of each face
        int nv = 0;
        for (const SmallFace& f : list)
        {
            first.push_back(nv);
            nv += int(f.m_p.size());
        }
        faces.assign(16, 0);
        faces.resize(16 + n);
        for (uint32_t f = 0; f < n; ++f)
            faces[16 + f] = list[f].m_p.size() == 4 ? TarnelNext::FACE_QUAD : TarnelNext::FACE_TRIANGLE;
        // The same index buffer serves positions, normals and UVs.
        align(faces, 4);
        const uint32_t idx = uint32_t(faces.size());
        put(faces, idx, uint32_t(4));
        const size_t block = faces.size();
        // 64 faces of 4 corners fill these 256 bytes exactly, and the last entry, 255, is the
        // largest a byte holds.
        faces.resize(block + 256);
        std::vector<uint32_t> table;
        for (uint32_t f = 0; f < n; ++f)
            for (uint32_t k = 0; k < 4; ++k)
            {
                // A triangle still takes four slots, the last one invalid: a triangle then a quad
                // gives the table 0, 1, 2, 0xffffffff, 3, 4, 5, 6.
                const uint32_t v = k < list[f].m_p.size() ? uint32_t(first[f] + int(k)) : 0xffffffffu;
                faces[block + 4 * f + k] = uint8_t(table.size());
                table.push_back(v);
            }
        for (uint32_t t : table) put(faces, faces.size(), t);
        put(faces, 0, uint32_t(16));
        put(faces, 4, idx);
        put(faces, 8, idx);
        put(faces, 12, idx);

        vertices.assign(16, 0);
        for (const SmallFace& f : list)
            for (const auto& p : f.m_p)
                for (float c : {p.x, p.y, p.z}) put(vertices, vertices.size(), c);
        align(vertices, 16);
        // Vertex offsets count 16-byte units, hence the padding before each. With seven corners
        // the positions end at 16 + 84 = 100, padded to 112, so nUnit is 7; the normals add 42,
        // padded to 160, so uvUnit is 10.
        const uint32_t nUnit = uint32_t(vertices.size() / 16);
        for (const SmallFace& f : list)
            for (size_t k = 0; k < f.m_p.size(); ++k)
            {
                const auto v = k < f.m_n.size() ? f.m_n[k] : TarnelNext::float4{0.f, 0.f, 0.f, 0.f};
                for (float c : {v.x, v.y, v.z}) put(vertices, vertices.size(), Tarnel::half(c).bits());
            }
        align(vertices, 16);
        const uint32_t uvUnit = uint32_t(vertices.size() / 16);
        for (const SmallFace& f : list)
            for (size_t k = 0; k < f.m_p.size(); ++k)
            {
                const auto v = k < f.m_uv.size() ? f.m_uv[k] : TarnelNext::float4{0.f, 0.f, 0.f, 0.f};
                for (float c : {v.x, v.y, v.z}) put(vertices, vertices.size(), Tarnel::half(c).bits());
            }
        align(vertices, 16);
        aux.assign(16, 0);

        // All bits set is a NaN, so it can be recognised by its bits but not with ==. Converting
        // the integer would give about 4.29e9 instead.
        const float none = std::bit_cast<float>(0xffffffffu);
        header.m_type = Tarnel::NODE_SHAPE;
        header.m_lighttype = Tarnel::LIGHT_MESH;
        header.m_nFaces = n;
        header.m_translation = {0.f, 0.f, 0.f, 0.f};
        header.m_quaternion = {0.f, 0.f, 0.f, 1.f};
        header.m_scale = {1.f, 1.f, 1.f, 1.f};
        header.m_translation1 = {none, 0.f, 0.f, 0.f};
        header.m_quaternion1 = {none, 0.f, 0.f, 0.f};
        header.m_scale1 = {none, 0.f, 0.f, 0.f};
        TarnelNext::XformShapeData& s = header.u.m_shapeData;
        s.m_materialIdx = material;
        s.m_parent = TN_INVALID_IDX;
        s.m_faceOffset = 0;
        s.m_vtxOffsets[0] = 1;
        s.m_vtxOffsets[1] = nUnit;
        s.m_vtxOffsets[2] = uvUnit;
        s.m_auxOffset = 0;
        s.m_uvBufferStride = 0;
        s.m_nUvSets = 1;
    }
};
} // namespace nexttest
