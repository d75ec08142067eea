#pragma once

// A hand-made shape in the kernels' byte layouts: a face block (FaceHeader,
// face types, compressed position, normal and UV index buffers), vertex data
// (float positions, half normals, two sets of half UVs) and a per-face
// material table, with its node header. Faces alternate quad and triangle;
// corner k of face f uses vertex (3 f + k) mod vertexCount (a triangle's
// fourth corner is -1, as the mesh compiler stores it), and the UV of the
// first corner of every fifth face is missing (-1). Block offsets of the
// position buffer leave a gap after the offset table.
#include "Core/KernelLibrary.h"

#include <bit>
#include <cstring>
#include <vector>

namespace nexttest
{
// A 1D distribution of the values f in the kernels' float layout: n, the
// values scaled to mean 1, then the n + 1 cumulative values.
inline std::vector<float> distribution1D(const std::vector<float>& f)
{
    const int n = int(f.size());
    std::vector<float> d(size_t(2 * n + 2));
    d[0] = std::bit_cast<float>(n);
    float sum = 0.f;
    for (float v : f) sum += v;
    for (int i = 0; i < n; ++i)
    {
        d[size_t(i) + 1] = f[size_t(i)] * float(n) / sum;
        d[size_t(n + 2 + i)] = d[size_t(n + 1 + i)] + f[size_t(i)] / sum;
    }
    return d;
}

struct KernelSceneFixture
{
    static constexpr uint32_t kFaces = 65;
    static constexpr uint32_t kVertices = 101;
    static constexpr uint32_t kFaceOffset = 2; // face block at byte 32 of the face buffer
    static constexpr uint32_t kAuxOffset = 8;

    std::vector<uint8_t> faces, vertices, aux;
    TarnelNext::XformNodeHeader header{};

    static bool isQuad(uint32_t f) { return f % 2 == 0; }
    static int corner(uint32_t f, uint32_t k) { return int((3 * f + k) % kVertices); }
    static int uvCorner(uint32_t f, uint32_t k) { return (f % 5 == 0 && k == 0) ? -1 : corner(f, k); }
    static TarnelNext::float4 position(int v)
    {
        return {float(v) * 0.5f, float(v * v % 7) - 3.f, float(v % 3) * 0.25f, 0.f};
    }
    static TarnelNext::float4 normal(int v) { return {float(v % 5) * 0.25f, -0.5f, 1.f, 0.f}; }
    static TarnelNext::float4 uv(int v, uint32_t set) { return {float(v) / 128.f, float(set) + 0.5f, 0.f, 0.f}; }
    static uint8_t materialByte(uint32_t f) { return f == 3 ? 0xff : uint8_t(f * 5 % 40); }

    template <typename T>
    static void put(std::vector<uint8_t>& b, size_t at, T v)
    {
        if (b.size() < at + sizeof v) b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
    }
    static void align(std::vector<uint8_t>& b, size_t a) { b.resize((b.size() + a - 1) / a * a); }

    // A compressed index buffer of the corners idx(f, k), appended to faces;
    // returns its offset from the face block start. `lead` pads the block
    // offset table so that block 0 does not start right after it.
    template <typename Idx>
    uint32_t appendIndexBuffer(size_t blockStart, Idx idx, uint32_t lead)
    {
        align(faces, 4);
        const size_t start = faces.size();
        const uint32_t blocks = (kFaces + 63) / 64;
        faces.resize(start + 4 * blocks + lead);
        for (uint32_t b = 0; b < blocks; ++b)
        {
            align(faces, 4);
            put(faces, start + 4 * b, uint32_t(faces.size() - start));
            const size_t block = faces.size();
            faces.resize(block + 256);
            std::vector<uint32_t> table;
            for (uint32_t l = 0; l < 64 && 64 * b + l < kFaces; ++l)
            {
                const uint32_t f = 64 * b + l;
                for (uint32_t k = 0; k < 4; ++k)
                {
                    // The fourth corner of a triangle is stored as -1.
                    const uint32_t v = isQuad(f) || k < 3 ? uint32_t(idx(f, k)) : 0xffffffffu;
                    size_t code = 0;
                    while (code < table.size() && table[code] != v) ++code;
                    if (code == table.size()) table.push_back(v);
                    faces[block + 4 * l + k] = uint8_t(code);
                }
            }
            for (uint32_t t : table) put(faces, faces.size(), t);
        }
        return uint32_t(start - blockStart);
    }

    KernelSceneFixture()
    {
        const size_t blockStart = 16 * kFaceOffset;
        faces.assign(blockStart + 16, 0xcd);
        faces.resize(blockStart + 16 + kFaces);
        for (uint32_t f = 0; f < kFaces; ++f)
            faces[blockStart + 16 + f] = isQuad(f) ? TarnelNext::FACE_QUAD : TarnelNext::FACE_TRIANGLE;
        const uint32_t vtx = appendIndexBuffer(blockStart, corner, 4);
        const uint32_t nrm = appendIndexBuffer(blockStart, corner, 0);
        const uint32_t uvs = appendIndexBuffer(blockStart, uvCorner, 0);
        put(faces, blockStart + 0, uint32_t(16));
        put(faces, blockStart + 4, vtx);
        put(faces, blockStart + 8, nrm);
        put(faces, blockStart + 12, uvs);

        // Vertex data: positions at 16-byte unit 1, normals and UVs after.
        const uint32_t posUnit = 1;
        vertices.assign(16 * posUnit, 0);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            const TarnelNext::float4 p = position(int(v));
            put(vertices, vertices.size(), p.x);
            put(vertices, vertices.size(), p.y);
            put(vertices, vertices.size(), p.z);
        }
        align(vertices, 16);
        const uint32_t nUnit = uint32_t(vertices.size() / 16);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            const TarnelNext::float4 n = normal(int(v));
            for (float c : {n.x, n.y, n.z}) put(vertices, vertices.size(), Tarnel::half(c).bits());
        }
        align(vertices, 16);
        const uint32_t uvUnit = uint32_t(vertices.size() / 16);
        const uint16_t stride = uint16_t(6 * kVertices + 2);
        for (uint32_t set = 0; set < 2; ++set)
        {
            vertices.resize(16 * size_t(uvUnit) + size_t(stride) * set);
            for (uint32_t v = 0; v < kVertices; ++v)
            {
                const TarnelNext::float4 t = uv(int(v), set);
                for (float c : {t.x, t.y, t.z}) put(vertices, vertices.size(), Tarnel::half(c).bits());
            }
        }

        // The per-face table: 24 entries 100 + e, then one byte per face.
        aux.assign(kAuxOffset, 0);
        for (uint32_t e = 0; e < 24; ++e) put(aux, aux.size(), 100 + e);
        for (uint32_t f = 0; f < kFaces; ++f) aux.push_back(materialByte(f));

        header.m_type = Tarnel::NODE_SHAPE;
        header.m_translation = {1.f, -2.f, 0.5f, 0.f};
        header.m_quaternion = Tarnel::qtSet({0.3f, 1.f, -0.2f, 0.f}, 0.7f);
        header.m_scale = {2.f, 0.5f, 1.5f, 1.f};
        setStatic();
        TarnelNext::XformShapeData& s = header.u.m_shapeData;
        s.m_materialIdx = 0x80000007u;
        s.m_parent = TN_INVALID_IDX;
        s.m_faceOffset = kFaceOffset;
        s.m_vtxOffsets[0] = posUnit;
        s.m_vtxOffsets[1] = nUnit;
        s.m_vtxOffsets[2] = uvUnit;
        s.m_auxOffset = kAuxOffset;
        s.m_uvBufferStride = stride;
        s.m_nUvSets = 2;
    }

    void setStatic()
    {
        const float none = std::bit_cast<float>(0xffffffffu);
        header.m_translation1 = {none, 0.f, 0.f, 0.f};
        header.m_quaternion1 = {none, 0.f, 0.f, 0.f};
        header.m_scale1 = {none, 0.f, 0.f, 0.f};
    }
    void setMoving()
    {
        header.m_translation1 = {3.f, 0.f, -1.f, 0.f};
        header.m_quaternion1 = Tarnel::qtSet({-1.f, 0.2f, 0.5f, 0.f}, 2.1f);
        header.m_scale1 = {1.f, 1.f, 3.f, 1.f};
    }
    // Byte offset of the header's FaceHeader field `word` (0 types, 1
    // positions, 2 normals, 3 UVs).
    void setFaceHeaderWord(int word, uint32_t v) { put(faces, 16 * kFaceOffset + 4 * size_t(word), v); }
};
} // namespace nexttest
