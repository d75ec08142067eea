#pragma once

// The application arrays of one mesh and the engine's copies of them.
// Arrays that share a memory block of the application are copied as one
// block, so interleaved data stays interleaved; deleting the mesh regroups
// the copies from the node's properties and frees one block per group.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <SGTypes.h>

namespace Tarnel
{
// One array: its first element (null: absent), the bytes of one element,
// the bytes from one element to the next, the element count, and its slot
// (0 vertex, 1 normal, 2 first texture layer, 3 second texture layer).
struct MeshArray
{
    const void* data = nullptr;
    uint64_t elementSize = 0;
    uint64_t stride = 0;
    uint64_t count = 0;
    uint32_t kind = 0;

    // [begin, end) of the bytes the elements occupy; empty for count 0.
    const unsigned char* begin() const { return static_cast<const unsigned char*>(data); }
    const unsigned char* end() const;
};

// One application memory block and the arrays that lie in it.
struct MeshArrayGroup
{
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    std::vector<MeshArray> members;
};

// The byte extent of an array, or throws KZR_ERROR_INVALID_PARAMETER (named
// after `object`) when it cannot be addressed.
uint64_t meshArrayExtent(const MeshArray& array, SGNode* object);

// Groups the arrays in order: an array joins the first group its start lies
// in, or whose block begins before its end and ends at or after it; ranges
// that only touch stay apart. Absent arrays form empty groups of their own.
std::vector<MeshArrayGroup> groupMeshArrays(const std::vector<MeshArray>& arrays, SGNode* object);

// Copies every non-empty group into one new block and returns the members
// pointing into the copies. A failure frees what was copied.
std::vector<MeshArray> copyMeshArrays(const std::vector<MeshArray>& arrays, SGNode* object);

// Frees the blocks copyMeshArrays made for these arrays. It frees only:
// nothing is allocated and nothing thrown, so destructors may call it.
void freeMeshArrays(const MeshArray* arrays, size_t count) noexcept;
inline void freeMeshArrays(const std::vector<MeshArray>& arrays) noexcept
{
    freeMeshArrays(arrays.data(), arrays.size());
}

// Blocks for the copies: freed with releaseMeshBlock.
void* allocateMeshBlock(size_t bytes);
void releaseMeshBlock(const void* block);

// The mesh keys of one array slot.
struct MeshArrayKeys
{
    SGKey data;
    SGKey stride;
    SGKey count; // 0: the count is the mesh's index total
};

// Vertex data and index arrays by slot (vertex, normal, layer 0, layer 1).
extern const MeshArrayKeys kMeshVertexDataKeys[4];
extern const MeshArrayKeys kMeshIndexKeys[4];

// Frees the copies the mesh node's properties point at (the index arrays
// only when the face-count array is set, since their length is read from it;
// a node without it keeps none), then clears the array properties with a
// change notice each.
void freeMeshCopies(SGNode* mesh);
} // namespace Tarnel
