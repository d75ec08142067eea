/*
 * Copies a mesh's application arrays into blocks the engine owns, and later finds those blocks
 * again from the arrays alone. copyMeshArrays lets groupMeshArrays join the byte ranges, copies
 * each joined range once and points the arrays into the copy. No list of blocks is kept:
 * freeMeshArrays joins the ranges of the copies again, so element size, stride and count must be
 * the same at freeing as at copying. freeMeshCopies feeds it from the node's properties and then
 * clears the pointers.
 */
#include "engineplugin/MeshArrays.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

namespace Tarnel
{
// Row i belongs to slot i of MeshArray::kind. freeMeshCopies indexes these rows, the index rows
// and its element sizes with the same number, so their orders must agree.
const MeshArrayKeys kMeshVertexDataKeys[4] = {
    {KZR_MESH_VERTEX_ARRAY, KZR_MESH_VERTEX_STRIDE, KZR_MESH_VERTEX_COUNT},
    {KZR_MESH_NORMAL_ARRAY, KZR_MESH_NORMAL_STRIDE, KZR_MESH_NORMAL_COUNT},
    {KZR_MESH_UV_ARRAY, KZR_MESH_UV_STRIDE, KZR_MESH_UV_COUNT},
    {KZR_MESH_UV2_ARRAY, KZR_MESH_UV2_STRIDE, KZR_MESH_UV2_COUNT},
};

const MeshArrayKeys kMeshIndexKeys[4] = {
    {KZR_MESH_VERTEX_INDEX_ARRAY, KZR_MESH_VERTEX_INDEX_STRIDE, 0},
    {KZR_MESH_NORMAL_INDEX_ARRAY, KZR_MESH_NORMAL_INDEX_STRIDE, 0},
    {KZR_MESH_UV_INDEX_ARRAY, KZR_MESH_UV_INDEX_STRIDE, 0},
    {KZR_MESH_UV2_INDEX_ARRAY, KZR_MESH_UV2_INDEX_STRIDE, 0},
};

namespace
{
bool computeExtent(const MeshArray& array, uint64_t& extent)
{
    if (!array.data || array.count == 0)
    {
        extent = 0;
        return true;
    }
    // The last element counts with its own size and not a full stride, so padding behind it is not
    // read: 100 elements of 12 bytes at stride 32 span 99 x 32 + 12 = 3180 bytes.
    uint64_t span = 0;
    if (__builtin_mul_overflow(array.stride, array.count - 1, &span) ||
        __builtin_add_overflow(span, array.elementSize, &extent))
        return false;
    uintptr_t last = 0;
    return !__builtin_add_overflow(reinterpret_cast<uintptr_t>(array.data), extent, &last);
}

uint64_t readCount(const SGPropertySet& properties, SGKey key)
{
    return properties.GetProperty<SGUInt64>(key);
}
} // namespace

const unsigned char* MeshArray::end() const
{
    uint64_t extent = 0;
    computeExtent(*this, extent);
    return begin() + extent;
}

uint64_t meshArrayExtent(const MeshArray& array, SGNode* object)
{
    uint64_t extent = 0;
    if (!computeExtent(array, extent))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Tarnel: mesh array size out of range", object);
    return extent;
}

std::vector<MeshArrayGroup> groupMeshArrays(const std::vector<MeshArray>& arrays, SGNode* object)
{
    std::vector<MeshArrayGroup> groups;
    groups.reserve(arrays.size());
    for (const MeshArray& array : arrays)
    {
        if (!array.data)
        {
            groups.push_back({nullptr, nullptr, {array}});
            continue;
        }
        const unsigned char* start = array.begin();
        const unsigned char* end = start + meshArrayExtent(array, object);
        MeshArrayGroup* joined = nullptr;
        for (MeshArrayGroup& group : groups)
        {
            if (!group.begin)
                continue;
            // With stride 24, ten positions of 12 bytes at offset 0 cover [0, 228) and ten normals
            // at offset 12 cover [12, 240). The normals start inside the positions' group; in the
            // other order, the positions end inside the normals' group. Both orders give [0, 240).
            const bool startInside = start >= group.begin && start < group.end;
            const bool coversEnd = group.begin < end && group.end >= end;
            if (startInside || coversEnd)
            {
                joined = &group;
                break;
            }
        }
        if (!joined)
        {
            groups.push_back({start, end, {array}});
            continue;
        }
        joined->begin = std::min(joined->begin, start);
        joined->end = std::max(joined->end, end);
        joined->members.push_back(array);
    }
    return groups;
}

void* allocateMeshBlock(size_t bytes)
{
    // A size of 0 still yields a non-null pointer that can be released.
    return ::operator new(bytes);
}

void releaseMeshBlock(const void* block)
{
    ::operator delete(const_cast<void*>(block));
}

std::vector<MeshArray> copyMeshArrays(const std::vector<MeshArray>& arrays, SGNode* object)
{
    const std::vector<MeshArrayGroup> groups = groupMeshArrays(arrays, object);
    std::vector<MeshArray> copies;
    copies.reserve(arrays.size());
    std::vector<void*> blocks;
    // Reserved up front so that recording a new block cannot throw and lose it before the catch
    // below can free it.
    blocks.reserve(groups.size());
    try
    {
        for (const MeshArrayGroup& group : groups)
        {
            if (!group.begin)
                continue;
            const size_t bytes = static_cast<size_t>(group.end - group.begin);
            auto* block = static_cast<unsigned char*>(allocateMeshBlock(bytes));
            blocks.push_back(block);
            if (bytes)
                std::memcpy(block, group.begin, bytes);
            for (MeshArray member : group.members)
            {
                // The offset in the group is kept, so strides stay valid. Results come in group
                // order without the absent arrays; tell them apart by kind, not by position.
                member.data = block + (member.begin() - group.begin);
                copies.push_back(member);
            }
        }
    }
    catch (...)
    {
        for (void* block : blocks)
            releaseMeshBlock(block);
        throw;
    }
    return copies;
}

void freeMeshArrays(const MeshArray* arrays, size_t count) noexcept
{
    // Each copied block holds the arrays of one group, whose ranges join into
    // one interval starting at the block; blocks never overlap one another.
    // An array's block is found by widening its range by every range that
    // meets it (the joining rule of groupMeshArrays) until nothing changes;
    // the first array that starts where that interval starts frees it.
    auto extentOf = [](const MeshArray& array) {
        // An extent that cannot be computed counts as 0, because this function must not throw.
        uint64_t extent = 0;
        return computeExtent(array, extent) ? extent : uint64_t(0);
    };
    for (size_t i = 0; i < count; ++i)
    {
        if (!arrays[i].data)
            continue;
        const unsigned char* lo = arrays[i].begin();
        const unsigned char* hi = lo + extentOf(arrays[i]);
        // Only addresses are compared, so blocks released in earlier rounds are not read. A repeat
        // needs a strictly wider interval, so the loop ends.
        for (bool grown = true; grown;)
        {
            grown = false;
            for (size_t j = 0; j < count; ++j)
            {
                if (!arrays[j].data)
                    continue;
                const unsigned char* start = arrays[j].begin();
                const unsigned char* end = start + extentOf(arrays[j]);
                // The third test adds ranges that start at or before lo and run past it, even
                // beyond hi. From normals at [12, 240), positions at [0, 228) move lo to 0, so the
                // normals free nothing and leave the block to the positions.
                const bool meets = (start >= lo && start < hi) || (lo < end && hi >= end) || (start <= lo && lo < end);
                if (meets && (start < lo || end > hi))
                {
                    lo = std::min(lo, start);
                    hi = std::max(hi, end);
                    grown = true;
                }
            }
        }
        if (arrays[i].begin() != lo)
            continue;
        // Several arrays may start at the same address; only the lowest index releases the block,
        // which prevents a double free.
        bool first = true;
        for (size_t j = 0; j < i && first; ++j)
            first = !(arrays[j].data && arrays[j].begin() == lo);
        if (first)
            releaseMeshBlock(lo);
    }
}

void freeMeshCopies(SGNode* mesh)
{
    SGPropertySet& p = mesh->properties;
    const uint64_t dimension = p.GetProperty<SGUInt>(KZR_MESH_UV_DIM);
    // These must equal the sizes used when copying: texture coordinates take 8 bytes for dimension
    // 2 and 12 for dimension 3.
    const uint64_t vertexDataSizes[4] = {12, 12, 4 * dimension, 4 * dimension};
    MeshArray vertexData[4];
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        const MeshArrayKeys& keys = kMeshVertexDataKeys[kind];
        vertexData[kind] = {p.GetProperty<SGFloatPtr>(keys.data), vertexDataSizes[kind], readCount(p, keys.stride),
                            readCount(p, keys.count), kind};
    }
    freeMeshArrays(vertexData, 4);

    // Without face corner counts the node keeps no index array either.
    int* faceCounts = p.GetProperty<SGIntPtr>(KZR_MESH_NUM_FACE_VERTICES_ARRAY);
    if (faceCounts)
    {
        const uint64_t faceCount = readCount(p, KZR_MESH_POLYGON_COUNT);
        // The corner total is the length of each index array: faces of 3 and 4 corners give 7. The
        // face sizes are read here, so their block is released last.
        int64_t total = 0;
        for (uint64_t i = 0; i < faceCount; ++i)
            total += faceCounts[i];
        MeshArray indices[4];
        for (uint32_t kind = 0; kind < 4; ++kind)
        {
            const MeshArrayKeys& keys = kMeshIndexKeys[kind];
            indices[kind] = {p.GetProperty<SGIntPtr>(keys.data), 4, readCount(p, keys.stride),
                             static_cast<uint64_t>(total), kind};
        }
        freeMeshArrays(indices, 4);
    }

    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        // The pointer is cleared before its notice, so a listener that reads this property does
        // not get the released block.
        p.SetProperty(kMeshVertexDataKeys[kind].data, SGFloatPtr(nullptr));
        mesh->NotifyPropertyChanged(kMeshVertexDataKeys[kind].data, nullptr);
    }
    for (uint32_t kind = 0; kind < 4; ++kind)
    {
        p.SetProperty(kMeshIndexKeys[kind].data, SGIntPtr(nullptr));
        mesh->NotifyPropertyChanged(kMeshIndexKeys[kind].data, nullptr);
    }
    p.SetProperty(KZR_MESH_NUM_FACE_VERTICES_ARRAY, SGIntPtr(nullptr));
    mesh->NotifyPropertyChanged(KZR_MESH_NUM_FACE_VERTICES_ARRAY, nullptr);
    if (faceCounts)
        releaseMeshBlock(faceCounts);
}
} // namespace Tarnel
