#pragma once

// TarnelNext::PolygonMeshImpl: the block-compressed index buffer of a mesh
// and the flat normals.
//
// Buffer layout for F faces, B = ceil(F / 64) blocks (0 for F <= 0), all
// integers little-endian:
//   header  4 x (B + 1) bytes: entry b is the byte offset of block b; entry B
//           is reserved (written 0).
//   block b 256 bytes of local indices, byte 4t + c for corner c of face
//           64b + t, each a position in the block's table; then the table,
//           4 bytes per distinct corner value of the block (-1, the missing
//           corner of a triangle, included).
// So a face costs 4 bytes plus 4 bytes per distinct index of its block, not
// 16. The devices decode the same bytes.
#include "Common/VectorTypes.h"

#include <Base/Array.h>

#include <cstdint>

namespace TarnelNext
{
class PolygonMesh;

class PolygonMeshImpl
{
public:
    static constexpr int kBlockSize = 64;
    static constexpr uint64_t kLocalBytes = 256;

    // Writes the compressed form of faces into out (its content replaced).
    // False when out could not be sized; out is then empty.
    static bool compressIndexBuffer(const Tarnel::Array<int4, 128>& faces, Tarnel::Array<uint8_t, 128>& out);
    // The four indices of face f from a buffer of `size` bytes; all -1 when
    // the buffer does not hold the face.
    static int4 decodeIndices(const uint8_t* buffer, uint64_t size, int64_t face);
    // Gives every face its flat normal: one normal per face appended to the
    // mesh's normals, used by all corners of the face.
    static void computeNormal(PolygonMesh* mesh);
};
} // namespace TarnelNext
