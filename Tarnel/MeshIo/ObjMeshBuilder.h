#pragma once

// Turning the faces of one OBJ group into the arrays of one polygon mesh:
// only the range of positions, normals and texture coordinates the faces
// use is passed, with the indices rebased to it.
#include <cstdint>
#include <vector>

#include <Math/VectorTypes.h>

namespace Tarnel
{
// One face as read: up to four corners with 0-based, file-wide indices.
struct ObjFace
{
    // No index given (no slash for a texture coordinate or a normal).
    static constexpr int32_t kAbsent = -1;
    // An index that names no entry (vertex number 0, or beyond the lists).
    static constexpr int32_t kInvalid = INT32_MIN;

    int32_t v[4];
    int32_t t[4];
    int32_t n[4];
    int32_t count; // 3 or 4
};

// The arrays of one mesh in the layout of the interface's mesh creation:
// positions and normals as float4, texture coordinates as float2, one
// index per corner, 3 or 4 corners per face.
struct ObjMeshArrays
{
    std::vector<float4> positions;
    std::vector<float4> normals;
    std::vector<float2> uvs;
    std::vector<int32_t> positionIndices;
    std::vector<int32_t> normalIndices; // empty when no normals are passed
    std::vector<int32_t> uvIndices;     // empty when no uvs are passed
    std::vector<int32_t> corners;
};

// Builds the mesh of `faces` over the file-wide lists. A face whose position
// indices do not all name an entry is left out. Normals (and likewise
// texture coordinates) are passed when every corner of the kept faces names
// an entry; then the range from the smallest to the largest index is passed.
// scale > 0 moves the passed positions to be centred on the origin and
// scales them so that their largest extent becomes `scale`; positions that
// all coincide are left as they are. False when no face is kept.
bool buildObjMesh(const std::vector<float4>& positions, const std::vector<float4>& normals,
                  const std::vector<float2>& uvs, const std::vector<ObjFace>& faces, float scale,
                  ObjMeshArrays& out);
} // namespace Tarnel
