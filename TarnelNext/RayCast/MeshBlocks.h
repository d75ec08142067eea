#pragma once

// Host images of a mesh's device data, shared by the triangle casters: the
// face block (FaceHeader, element types, the three compressed index tables)
// and the tree the traversal enters a mesh at.
#include "Core/KernelTypes.h"

#include <cstdint>
#include <vector>

namespace TarnelNext
{
class FatBVH;
class PolygonMesh;

namespace MeshBlocks
{
inline uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

// The face block: a FaceHeader of offsets from the block's start, one type
// byte per element padded to 4, the vertex, normal and uv index tables
// (an empty table gets TN_INVALID_IDX). Not padded at its end.
std::vector<uint8_t> faceBlock(const PolygonMesh& mesh);
// The face block's length in bytes (before padding).
uint64_t faceBlockSize(const PolygonMesh& mesh);

// The mesh's node array, or for a tree that is one leaf record a four-wide
// node over that leaf: the traversal always enters a shape at a box node.
// The node's one slot has the unbounded box, so every segment reaches the
// leaf's own test.
std::vector<uint8_t> meshTree(const FatBVH& bvh);
} // namespace MeshBlocks
} // namespace TarnelNext
