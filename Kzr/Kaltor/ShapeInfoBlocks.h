#pragma once

// The two packed blocks of the shape query: the per-face material assignment
// and the per-vertex values. Both start with the 64-bit value 101 and a
// 64-bit entry count and are written in native byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <ObrinSG.h>

inline constexpr uint64_t kShapeInfoBlockTag = 101;

// The per-face material block of a per-face array: the header, then one
// (material, number of faces) entry per distinct material in the order of
// first use, then per material the ascending indices of its faces. Faces
// without a material of their own do not appear.
class PerFaceMaterialBlock
{
public:
    explicit PerFaceMaterialBlock(const SGNodeVector& faces);

    // 16 + 16 x materials + 4 x faces carrying a material.
    size_t Size() const noexcept;

    // Writes Size() bytes to `out`.
    void Write(unsigned char* out) const;

private:
    struct Entry
    {
        SGNode* material;
        uint64_t faceCount;
    };

    static constexpr uint32_t kNoMaterial = UINT32_MAX;

    std::vector<Entry> entries;       // in the order of first use
    std::vector<uint32_t> entryOfFace; // per face: its entry, or kNoMaterial
    uint64_t assignedFaces = 0;
};

// 16 + 8 x the number of entries of a per-vertex value map.
size_t PerVertexBlockSize(const SGIntFloatMap& values) noexcept;

// Writes the header, the vertex indices and then the values, each value in
// the position of its index.
void WritePerVertexBlock(const SGIntFloatMap& values, unsigned char* out) noexcept;
