#pragma once

// Mesh arrays that the engine mesh itself holds exactly: the positions (its
// float4 vertices keep x, y and z bit for bit), the index arrays (the
// corners of its face records, when the windings were left as given and
// every index was stored) and the face corner counts (the face types, when
// every index array is held). The renderer keeps no copy of such an array:
// its pointer key is null, the private key kHeldArraysKey says which, and
// the mesh queries for it are answered from the engine mesh, packed, as the
// core answers from a copy. Normals and texture coordinates are stored as
// half floats, so they are copied.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <SGTypes.h>

#include "engineplugin/MeshArrays.h"

namespace Tarnel
{
class PolygonMesh;

// The renderer makes a mesh from the host's own positions and index arrays
// (`indices`, by slot; and face corner counts when `countsBorrowed`): their
// keys point at the host's arrays while the engine mesh is made. Afterwards
// each key is set to null when the engine mesh reproduces its array element
// for element, or to a copy of the array otherwise; the borrowed keys are
// null when a copy fails, and the failure is thrown. Face corner counts the
// node owns are freed, and their key set to null, when the face records
// hold every index array.
void settleBorrowedMeshArrays(SGNode* node, const MeshArray& positions, const std::vector<MeshArray>& indices,
                              int32_t* faceCounts, uint64_t faceCount, bool countsBorrowed);
// Sets the borrowed keys to null, so that nothing frees the host's arrays (a
// mesh deleted while it is made). Nothing is thrown.
void forgetBorrowedMeshArrays(SGNode* node, bool countsBorrowed) noexcept;

// The packed size of a mesh array the engine mesh answers for (no copy of it
// is kept), or 0 when the core answers from the node's keys.
size_t heldMeshArraySize(SGNode* node, uint32_t key);
// Writes that array packed into `data`, which holds `size` bytes, at least
// heldMeshArraySize.
void writeHeldMeshArray(SGNode* node, uint32_t key, void* data, size_t size);
} // namespace Tarnel
