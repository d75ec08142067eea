#pragma once

// A three-level sparse voxel grid: leaves of 8 x 8 x 8 voxels, internal
// nodes of 8 x 8 x 8 leaves, and a dense top-level table with one entry per
// internal-node position. Nodes and leaves live in flat arrays addressed by
// 32-bit indices (kInvalid: nothing stored), so the whole grid is one block
// that the device reads as it is written by serialize:
//
//   0    max corner (float4)       16  min corner (float4)
//   32   voxels per axis (int4)    48  leaves per axis (int4)
//   64   nodes per axis (int4)     80  counts: entries, nodes, leaves, 0
//   96   offsets of the three arrays from the block start, 0
//   112  top-level table, internal nodes (512 x uint32), leaves (512 values)
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Volume/GridBase.h"

#include <cstdint>

namespace Tarnel
{
template <typename T, int CELL_SIZE>
class SparseGrid : public GridBase
{
public:
    TN_DECLARE_ALLOCATOR(SparseGrid)

    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;
    static constexpr int kCellSize = CELL_SIZE;
    static constexpr int kCellVolume = CELL_SIZE * CELL_SIZE * CELL_SIZE;
    // Voxels per internal node along an axis.
    static constexpr int kNodeEdge = CELL_SIZE * CELL_SIZE;
    static constexpr uint32_t kHeaderSize = 112;
    // Largest top-level table accepted (a 64 MiB table, 16384 voxels a side
    // for a cube); bigger resolutions are refused with code 4.
    static constexpr uint64_t kMaxTopLevelEntries = uint64_t{1} << 24;

    struct InternalNode
    {
        uint32_t m_child[kCellVolume];
    };
    struct Leaf
    {
        T m_voxel[kCellVolume];
    };

    SparseGrid() = default;
    ~SparseGrid() override = default;

    int compile() override { return 0; }
    void set(const Aabb& box, const int4& res, const void* data) override;
    void setSparse(const Aabb& box, const int4& res, const int* coords, const void* values, int count) override;
    void set(const Aabb& box, const int4& res, float occupancy) override;
    void insert(const int* xyz, const void* value) override;
    bool sample(const float4& p, void* out) const override;
    float getMajorant() const override { return 0.f; }
    Aabb getAabb() const override { return m_box; }
    uint32_t getHeaderSize() const override { return kHeaderSize; }
    uint64_t getSerializedDataSize() const override;

    // The device block (layout above); reading checks every count against
    // the stream and every stored index against its array.
    void serialize(StreamBase& stream) const override;
    void deserialize(StreamBase& stream, unsigned version) override;

    const int4& getRes0() const { return m_res0; }
    const int4& getRes1() const { return m_res1; }
    const int4& getRes2() const { return m_res2; }
    const Array<uint32_t>& getTopLevel() const { return m_top; }
    const Array<InternalNode>& getNodes() const { return m_nodes; }
    const Array<Leaf>& getLeaves() const { return m_leaves; }

private:
    // Stores the box and resolutions, grows the box to whole internal nodes
    // and makes every top-level entry invalid.
    void setDimensions(const Aabb& box, const int4& res);
    uint32_t appendNode();
    uint32_t appendLeaf();
    uint64_t entryOf(int i, int j, int k) const
    {
        return uint64_t(i) + uint64_t(m_res2.x) * (uint64_t(j) + uint64_t(m_res2.y) * uint64_t(k));
    }

    Aabb m_box = {{0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}};
    int4 m_res0 = {0, 0, 0, 0};
    int4 m_res1 = {0, 0, 0, 0};
    int4 m_res2 = {0, 0, 0, 0};
    Array<uint32_t> m_top;
    Array<InternalNode> m_nodes;
    Array<Leaf> m_leaves;
};

extern template class SparseGrid<half, 8>;
} // namespace Tarnel
