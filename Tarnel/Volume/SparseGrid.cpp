/*
 * Stores voxels in a three-level tree: a dense top table gives node indices, a node gives leaf
 * indices, and a leaf holds C x C x C values. The levels are linked by array index, with kInvalid
 * marking an absent child, so the arrays can grow or be streamed without pointer fixing. Both
 * building paths start in setDimensions, which resets the table; the dense one then finds the
 * non-empty leaves, links them and fills them in parallel, while the sparse one inserts voxel by
 * voxel. sample walks the same three levels, and deserialize checks the links before it adopts
 * them.
 */
#include "Volume/SparseGrid.h"

#include "Base/Error.h"
#include "Base/LogWriter.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// floor(v) for v >= 0, clamped to 0..hi; NaN and negatives give 0.
int cellIndex(float v, int hi)
{
    if (!(v > 0.f))
        return 0;
    // Compared before the cast, because converting a float beyond the int range is undefined.
    if (v >= static_cast<float>(hi))
        return hi;
    return std::min(static_cast<int>(v), hi);
}

// Takes 64 bits so that a position times C cannot overflow before it is clamped. hi must not be
// negative, as std::clamp needs ordered bounds; the callers' loops do not run for an empty grid.
int clampInt(int64_t v, int hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); }

// ceil(a / b) for a >= 0.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Makes room for n elements and leaves the array empty: setSize raises the capacity and clear
// keeps it. Earlier contents are dropped even when the capacity already suffices.
template <typename A>
void reserve(A& array, uint64_t n)
{
    if (n > array.getCapacity() && !array.setSize(n, false))
        throw std::bad_alloc();
    array.clear();
}

// One allocated leaf of the dense build: its leaf position before clamping
// and its index.
struct FillItem
{
    int x, y, z;
    uint32_t leaf;
};

// Reservations above these sizes are not made up front (the arrays still
// grow as needed): an occupancy estimate must not claim gigabytes.
constexpr uint64_t kMaxReservedBytes = uint64_t{256} << 20;
} // namespace

// Rounds the resolution up to whole leaves, then whole nodes, and resets the top table to match.
// Callers must empty or refill m_nodes and m_leaves afterwards, which this leaves alone.
template <typename T, int C>
void SparseGrid<T, C>::setDimensions(const Aabb& box, const int4& res)
{
    // A zero component makes an empty grid (no table: nothing is stored or
    // found); a negative one is refused.
    TN_ASSERT(res.x >= 0 && res.y >= 0 && res.z >= 0, "grid resolution is negative", 4);
    int4 res1{}, res2{}, res0{};
    uint64_t entries = 1;
    for (int a = 0; a < 3; ++a)
    {
        // With C = 8, 100 voxels need 13 leaves and 2 nodes; a node spans 8 leaves of 8 voxels, so
        // the padded resolution becomes 128.
        const int64_t leaves = ceilDiv(res[a], C);
        const int64_t nodes = ceilDiv(leaves, C);
        entries *= static_cast<uint64_t>(nodes);
        // Checked after each axis, so an oversized product is caught before the next factor
        // multiplies it.
        TN_ASSERT(nodes * kNodeEdge <= INT32_MAX && entries <= kMaxTopLevelEntries, "grid resolution too large", 4);
        res1[a] = static_cast<int>(leaves);
        res2[a] = static_cast<int>(nodes);
        res0[a] = static_cast<int>(nodes * kNodeEdge);
    }
    // No member is written until all axes have passed. The maximum corner then grows with the
    // padding: a box from 0 to 1 with 100 voxels ends at 128 / 100 = 1.28, and a voxel still
    // measures 0.01.
    m_box = box;
    m_res0 = res0;
    m_res1 = res1;
    m_res2 = res2;
    // The voxel size stays the caller's; the added voxels lie beyond the
    // maximum corner.
    for (int a = 0; a < 3; ++a)
        m_box.m_max[a] = res[a] == 0 ? box.m_min[a]
                                     : box.m_min[a] + static_cast<float>(res0[a]) * (box.m_max[a] - box.m_min[a]) /
                                                          static_cast<float>(res[a]);
    m_box.m_max.w = box.m_min.w;
    if (!m_top.setSize(entries, false))
        throw std::bad_alloc();
    std::fill(m_top.begin(), m_top.end(), kInvalid);
}

// Returns an index rather than a reference, since a later pushBack may move the storage. kInvalid
// itself can't be handed out, because it means "no child".
template <typename T, int C>
uint32_t SparseGrid<T, C>::appendNode()
{
    const uint64_t index = m_nodes.getSize();
    TN_ASSERT(index < kInvalid, "too many grid nodes", 4);
    InternalNode node;
    std::fill(std::begin(node.m_child), std::end(node.m_child), kInvalid);
    if (!m_nodes.pushBack(node))
        throw std::bad_alloc();
    return static_cast<uint32_t>(index);
}

// Voxels start at zero, so one that is not written later still samples as 0 with a true result,
// whereas a point in an absent leaf samples as false.
template <typename T, int C>
uint32_t SparseGrid<T, C>::appendLeaf()
{
    const uint64_t index = m_leaves.getSize();
    TN_ASSERT(index < kInvalid, "too many grid leaves", 4);
    Leaf leaf;
    std::fill(std::begin(leaf.m_voxel), std::end(leaf.m_voxel), T(0.f));
    if (!m_leaves.pushBack(leaf))
        throw std::bad_alloc();
    return static_cast<uint32_t>(index);
}

// The estimate takes occupancy as the share of top entries in use and assumes that their nodes are
// full: 8 entries at 0.25 reserve 2 nodes and 2 x 512 = 1024 leaves, within the byte cap. The
// table is reset before the arrays are emptied, so no entry refers to a dropped node.
template <typename T, int C>
void SparseGrid<T, C>::set(const Aabb& box, const int4& res, float occupancy)
{
    setDimensions(box, res);
    occupancy = std::clamp(occupancy, 0.f, 1.f); // NaN stays NaN: reserve nothing
    const double entries = static_cast<double>(m_top.getSize());
    const double nodes = occupancy >= 0.f ? entries * occupancy : 0.0;
    const double leaves = nodes * kCellVolume;
    reserve(m_nodes, std::min<uint64_t>(static_cast<uint64_t>(nodes), kMaxReservedBytes / sizeof(InternalNode)));
    reserve(m_leaves, std::min<uint64_t>(static_cast<uint64_t>(leaves), kMaxReservedBytes / sizeof(Leaf)));
}

template <typename T, int C>
void SparseGrid<T, C>::set(const Aabb& box, const int4& res, const void* data)
{
    setDimensions(box, res);
    // Tested after setDimensions, since only then does m_top tell whether the grid is empty and
    // null data acceptable.
    TN_ASSERT(data != nullptr || m_top.isEmpty(), "grid data is 0", 14);
    const T* values = static_cast<const T*>(data);
    const int4 r1 = m_res1;
    const int4 r2 = m_res2;
    const uint64_t rx = uint64_t(res.x), ry = uint64_t(res.y);

    // Largest value of each leaf position (from 0), one slab of leaves per
    // thread, each reading its own rows of the input.
    std::vector<float> leafMax(uint64_t(r1.x) * uint64_t(r1.y) * uint64_t(r1.z), 0.f);
#pragma omp parallel for schedule(dynamic, 1)
    // Threads need no lock: each lz writes only its own slab of leafMax.
    for (int lz = 0; lz < r1.z; ++lz)
    {
        float* slab = leafMax.data() + uint64_t(lz) * uint64_t(r1.x) * uint64_t(r1.y);
        const int zEnd = std::min(res.z, (lz + 1) * C);
        for (int z = lz * C; z < zEnd; ++z)
            for (int y = 0; y < res.y; ++y)
            {
                const T* row = values + rx * (uint64_t(y) + ry * uint64_t(z));
                float* leafRow = slab + uint64_t(y / C) * uint64_t(r1.x);
                for (int x = 0; x < res.x; ++x)
                {
                    const float v = static_cast<float>(row[x]);
                    float& m = leafRow[x / C];
                    // Starting from 0, only positive values raise the maximum. A leaf of zeros,
                    // negatives or NaN stays at 0, is not allocated and later samples as no data.
                    if (v > m)
                        m = v;
                }
            }
    }
    auto leafMaxAt = [&](int x, int y, int z) {
        return leafMax[uint64_t(x) + uint64_t(r1.x) * (uint64_t(y) + uint64_t(r1.y) * uint64_t(z))];
    };

    // Largest leaf maximum of each internal-node position.
    std::vector<float> nodeMax(m_top.getSize(), 0.f);
    uint64_t nodeCount = 0, leafCount = 0;
    for (float m : leafMax)
        leafCount += m != 0.f;
    for (int k = 0; k < r2.z; ++k)
        for (int j = 0; j < r2.y; ++j)
            for (int i = 0; i < r2.x; ++i)
            {
                float m = 0.f;
                // The limits stop at the leaves that hold input, because the last node of an axis
                // may reach past them.
                for (int z = k * C; z < std::min(r1.z, (k + 1) * C); ++z)
                    for (int y = j * C; y < std::min(r1.y, (j + 1) * C); ++y)
                        for (int x = i * C; x < std::min(r1.x, (i + 1) * C); ++x)
                            m = std::max(m, leafMaxAt(x, y, z));
                nodeMax[entryOf(i, j, k)] = m;
                nodeCount += m != 0.f;
            }
    const Clock::time_point t1 = Clock::now();
    // leafCount leaves out the border copies made below, so m_leaves may still grow beyond this
    // reservation.
    reserve(m_nodes, nodeCount);
    reserve(m_leaves, leafCount);
    const Clock::time_point t2 = Clock::now();

    // The tree. Leaf positions are clamped to the data, so a leaf in the
    // added border next to a non-empty edge leaf holds copies of the edge.
    std::vector<FillItem> items;
    items.reserve(leafCount);
    for (int k = 0; k < r2.z; ++k)
        for (int j = 0; j < r2.y; ++j)
            for (int i = 0; i < r2.x; ++i)
            {
                const uint64_t entry = entryOf(i, j, k);
                m_top[entry] = kInvalid;
                if (nodeMax[entry] == 0.f)
                    continue;
                const uint32_t node = appendNode();
                m_top[entry] = node;
                for (int c = 0; c < C; ++c)
                    for (int b = 0; b < C; ++b)
                        for (int a = 0; a < C; ++a)
                        {
                            // With 100 voxels on x, positions 13 to 15 lie in the border and are
                            // allocated when leaf 12 has a positive maximum.
                            const int x = i * C + a, y = j * C + b, z = k * C + c;
                            if (leafMaxAt(clampInt(x, r1.x - 1), clampInt(y, r1.y - 1), clampInt(z, r1.z - 1)) ==
                                0.f)
                                continue;
                            const uint32_t leaf = appendLeaf();
                            m_nodes[node].m_child[a + C * b + C * C * c] = leaf;
                            items.push_back({x, y, z, leaf});
                        }
            }
    const Clock::time_point t3 = Clock::now();

    const int64_t n = static_cast<int64_t>(items.size());
    // Taken only after the last appendLeaf, as growth could move the leaves. Each item has a leaf
    // of its own, so the parallel loop writes no voxel twice.
    Leaf* leaves = m_leaves.getPtr();
#pragma omp parallel for schedule(static)
    for (int64_t it = 0; it < n; ++it)
    {
        const FillItem& item = items[it];
        T* voxel = leaves[item.leaf].m_voxel;
        for (int c = 0; c < C; ++c)
        {
            // Clamping repeats the last input voxel: along an axis of 100, leaf 12 covers voxels
            // 96 to 103 and fills 100 to 103 from voxel 99.
            const uint64_t z = uint64_t(clampInt(int64_t(item.z) * C + c, res.z - 1));
            for (int b = 0; b < C; ++b)
            {
                const uint64_t y = uint64_t(clampInt(int64_t(item.y) * C + b, res.y - 1));
                const T* row = values + rx * (y + ry * z);
                for (int a = 0; a < C; ++a)
                    voxel[a + C * b + C * C * c] = row[clampInt(int64_t(item.x) * C + a, res.x - 1)];
            }
        }
    }
    const Clock::time_point t4 = Clock::now();

    LogWriter& log = LogWriter::getInstance();
    log.print(LOG_VOLUME, "lv0: %d x %d x %d\n", m_res0.x, m_res0.y, m_res0.z);
    log.print(LOG_VOLUME, "lv1: %d x %d x %d\n", m_res1.x, m_res1.y, m_res1.z);
    log.print(LOG_VOLUME, "lv2: %d x %d x %d\n", m_res2.x, m_res2.y, m_res2.z);
    const double voxels = double(m_res0.x) * double(m_res0.y) * double(m_res0.z);
    // The percentage relates allocated voxels to the padded resolution, not to the caller's.
    log.print(LOG_VOLUME, "allocation: %3.2f%% (%3.2fMB, %3.2fMB)\n",
              100.0 * kCellVolume * double(m_leaves.getSize()) / voxels,
              double(sizeof(Leaf)) * double(m_leaves.getSize()) / double(1 << 20),
              double(sizeof(InternalNode)) * double(m_nodes.getSize()) / double(1 << 20));
    // Times of reservation, linking and filling; the search for maxima ends before t1 and is not
    // included.
    const double a = milliseconds(t1, t2), b = milliseconds(t2, t3), c = milliseconds(t3, t4);
    log.print(LOG_VOLUME, "%3.2f, %3.2f, %3.2f (%3.2f)\n", a, b, c, a + b + c);
}

template <typename T, int C>
void SparseGrid<T, C>::setSparse(const Aabb& box, const int4& res, const int* coords, const void* values, int count)
{
    TN_ASSERT(count <= 0 || (coords != nullptr && values != nullptr), "grid pairs missing", 14);
    // 1000 pairs in a 100 x 100 x 100 grid give an occupancy of 0.001. For a grid without voxels
    // the quotient is NaN or infinite, which set turns into no reservation, as there are no
    // entries.
    const int64_t voxels = int64_t(res.x) * int64_t(res.y) * int64_t(res.z);
    set(box, res, static_cast<float>(count) / static_cast<float>(voxels));
    const T* v = static_cast<const T*>(values);
    // Pairs go in by list order, so the last of several with the same coordinates wins.
    for (int i = 0; i < count; ++i)
        insert(coords + 3 * int64_t(i), v + i);
    // Runs once, after the last voxel is in place.
    compile();
}

// Creates the node and leaf on the path when they are absent, then overwrites the voxel. The limit
// is the padded resolution, so voxels in the added border are accepted. Coordinates beyond it are
// ignored, while negative ones are moved to 0.
template <typename T, int C>
void SparseGrid<T, C>::insert(const int* xyz, const void* value)
{
    if (m_top.isEmpty())
        return;
    int p[3];
    for (int a = 0; a < 3; ++a)
    {
        if (xyz[a] >= m_res0[a])
            return;
        p[a] = std::max(xyz[a], 0);
    }
    const uint64_t entry = entryOf(std::min(p[0] / kNodeEdge, m_res2.x - 1), std::min(p[1] / kNodeEdge, m_res2.y - 1),
                                   std::min(p[2] / kNodeEdge, m_res2.z - 1));
    if (m_top[entry] == kInvalid)
    {
        const uint32_t node = appendNode();
        m_top[entry] = node;
    }
    // x = 77 lies in node 77 / 64 = 1, child (77 / 8) % 8 = 1 and voxel 77 % 8 = 5, since 64 + 8 +
    // 5 = 77.
    const int child = (p[0] / C) % C + C * ((p[1] / C) % C) + C * C * ((p[2] / C) % C);
    uint32_t leaf = m_nodes[m_top[entry]].m_child[child];
    if (leaf == kInvalid)
    {
        leaf = appendLeaf();
        // The node is looked up again by index, so no reference has to outlive an append.
        m_nodes[m_top[entry]].m_child[child] = leaf;
    }
    m_leaves[leaf].m_voxel[p[0] % C + C * (p[1] % C) + C * C * (p[2] % C)] = *static_cast<const T*>(value);
}

// Returns the value of the voxel that contains p, without interpolation. When it returns false,
// out is left untouched.
template <typename T, int C>
bool SparseGrid<T, C>::sample(const float4& p, void* out) const
{
    const int mode = static_cast<int>(getAux(2).x);
    if ((mode != 0 && mode != 1) || m_top.isEmpty())
        return false;
    float q[3], cell[3];
    int node[3];
    for (int a = 0; a < 3; ++a)
    {
        q[a] = p[a] - m_box.m_min[a];
        cell[a] = (m_box.m_max[a] - m_box.m_min[a]) / static_cast<float>(m_res0[a]);
        const float f = q[a] / (kNodeEdge * cell[a]);
        // Written as a negation so that NaN fails too, including 0 / 0 from a box without extent.
        // The minimum face belongs to the grid, the maximum face does not.
        if (!(f >= 0.f && f < static_cast<float>(m_res2[a])))
            return false;
        node[a] = cellIndex(f, m_res2[a] - 1);
    }
    const uint32_t entry = m_top[entryOf(node[0], node[1], node[2])];
    if (entry == kInvalid)
        return false;
    int child[3], voxel[3];
    for (int a = 0; a < 3; ++a)
    {
        // From here q is relative to the node, then to the leaf. With voxels of size 1, q = 77.5
        // gives node 1, remainder 13.5, child 1, remainder 5.5, voxel 5. Rounding can push a
        // remainder slightly past either end, which cellIndex clamps.
        q[a] -= kNodeEdge * cell[a] * static_cast<float>(node[a]);
        child[a] = cellIndex(q[a] / (C * cell[a]), C - 1);
        q[a] -= C * cell[a] * static_cast<float>(child[a]);
        voxel[a] = cellIndex(q[a] / cell[a], C - 1);
    }
    const uint32_t leaf = m_nodes[entry].m_child[child[0] + C * child[1] + C * C * child[2]];
    if (leaf == kInvalid)
        return false;
    *static_cast<T*>(out) = m_leaves[leaf].m_voxel[voxel[0] + C * voxel[1] + C * C * voxel[2]];
    return true;
}

// A grid without table, nodes and leaves gives exactly kHeaderSize. One with a table but no nodes
// is larger, so HeteroVolumeNode::deserialize can tell the two apart.
template <typename T, int C>
uint64_t SparseGrid<T, C>::getSerializedDataSize() const
{
    return kHeaderSize + 4 * m_top.getSize() + sizeof(InternalNode) * m_nodes.getSize() +
           sizeof(Leaf) * m_leaves.getSize();
}

template <typename T, int C>
void SparseGrid<T, C>::serialize(StreamBase& stream) const
{
    // Offsets count bytes from the start of the payload and are stored in 32 bits, hence the check
    // on the largest one.
    const uint64_t nodesAt = kHeaderSize + 4 * m_top.getSize();
    const uint64_t leavesAt = nodesAt + sizeof(InternalNode) * m_nodes.getSize();
    TN_ASSERT(leavesAt <= UINT32_MAX, "grid too large for its device layout", 4);
    const uint32_t counts[4] = {uint32_t(m_top.getSize()), uint32_t(m_nodes.getSize()), uint32_t(m_leaves.getSize()),
                                0u};
    const uint32_t offsets[4] = {kHeaderSize, uint32_t(nodesAt), uint32_t(leavesAt), 0u};
    // Seven blocks of 16 bytes precede the table, maximum corner first. kHeaderSize must equal
    // their sum, as it is written as the table's offset.
    stream.write(&m_box.m_max, 16);
    stream.write(&m_box.m_min, 16);
    stream.write(&m_res0, 16);
    stream.write(&m_res1, 16);
    stream.write(&m_res2, 16);
    stream.write(counts, sizeof counts);
    stream.write(offsets, sizeof offsets);
    stream.write(m_top.getPtr(), 4 * m_top.getSize());
    stream.write(m_nodes.getPtr(), sizeof(InternalNode) * m_nodes.getSize());
    stream.write(m_leaves.getPtr(), sizeof(Leaf) * m_leaves.getSize());
}

template <typename T, int C>
void SparseGrid<T, C>::deserialize(StreamBase& stream, unsigned)
{
    Aabb box;
    int4 res[3];
    uint32_t counts[4], offsets[4];
    stream.read(&box.m_max, 16);
    stream.read(&box.m_min, 16);
    stream.read(res, sizeof res);
    stream.read(counts, sizeof counts);
    // Read only to move past the block; the arrays follow one another, and serialize computes the
    // offsets anew.
    stream.read(offsets, sizeof offsets);

    // The table must match the node resolution, and the arrays must be in
    // the stream, before anything is allocated.
    uint64_t entries = 1;
    for (int a = 0; a < 3; ++a)
    {
        // The sign is tested before the cast, which would turn a negative resolution into a huge
        // factor.
        TN_ASSERT(res[2][a] >= 0 && res[1][a] >= 0 && res[0][a] >= 0, "grid resolution is negative", 4);
        entries *= uint64_t(res[2][a]);
        TN_ASSERT(entries <= kMaxTopLevelEntries, "grid resolution too large", 4);
    }
    TN_ASSERT(counts[0] == entries, "grid table does not match its resolution", 4);
    const uint64_t bytes = 4 * uint64_t(counts[0]) + sizeof(InternalNode) * uint64_t(counts[1]) +
                           sizeof(Leaf) * uint64_t(counts[2]);
    TN_ASSERT(bytes <= stream.getRemaining(), "grid larger than the stream", 4);

    // The arrays are read into locals and moved in at the end, so a read or check that throws
    // leaves the current grid unchanged.
    Array<uint32_t> top;
    Array<InternalNode> nodes;
    Array<Leaf> leaves;
    if (!top.setSize(counts[0], false) || !nodes.setSize(counts[1], false) || !leaves.setSize(counts[2], false))
        throw std::bad_alloc();
    stream.read(top.getPtr(), 4 * uint64_t(counts[0]));
    stream.read(nodes.getPtr(), sizeof(InternalNode) * uint64_t(counts[1]));
    stream.read(leaves.getPtr(), sizeof(Leaf) * uint64_t(counts[2]));
    // sample and insert use these indices directly as subscripts, so both levels are checked
    // before the arrays are adopted.
    for (uint32_t e : top)
        TN_ASSERT(e == kInvalid || e < counts[1], "grid node index out of range", 4);
    for (const InternalNode& n : nodes)
        for (uint32_t c : n.m_child)
            TN_ASSERT(c == kInvalid || c < counts[2], "grid leaf index out of range", 4);

    m_box = box;
    m_res0 = res[0];
    m_res1 = res[1];
    m_res2 = res[2];
    m_top = std::move(top);
    m_nodes = std::move(nodes);
    m_leaves = std::move(leaves);
}

// The member templates are defined in this source file, so another value type or edge length needs
// its own instantiation here to link.
template class SparseGrid<half, 8>;
} // namespace Tarnel
