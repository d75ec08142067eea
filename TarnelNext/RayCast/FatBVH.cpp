/*
 * Builds, loads and measures a bounding volume tree stored as one flat byte array. A build writes
 * the binary tree into that array first and, on request, converts it through a scratch array to
 * four-wide nodes that replace it. A load takes a ready array instead, but copies it only after a
 * walk over its child words has passed. Both routes empty the object before doing anything else,
 * so a failure leaves no older tree behind. The layout flag set at that point decides how volume
 * queries later read the bytes.
 */
#include "RayCast/FatBVH.h"

#include "RayCast/FatBVHImpl.h"

#include <cstring>

namespace TarnelNext
{
namespace
{
// Widened before the multiplication because the largest offset, 0x1FFFFFFF units, is almost 8 GiB
// and would overflow 32 bits.
uint64_t fbvhByteOffset(uint32_t word) { return uint64_t(word & BVH_OFFSET_MASK) * BVH_UNIT; }

// BVH_INVALID_IDX has both of these bits set, so a binary node with a missing child is rejected
// here too.
bool fbvhValidChildWord(uint32_t word) { return (word & (BVH_TOP_FLAG | BVH_SECOND_TRI)) == 0; }

// Walks a stored array from its root at 0: every child must lie after its
// parent and inside the array, so the walk ends and reads only what exists.
bool fbvhValidLayout(const uint8_t* bytes, uint64_t length, bool fourWide)
{
    const uint64_t nodeBytes = fourWide ? sizeof(BoxNodeF32) : sizeof(FatBVH::Node);
    if (length < nodeBytes) return false;
    Tarnel::Array<uint64_t> stack;
    if (!stack.pushBack(0)) return false;
    while (!stack.isEmpty())
    {
        const uint64_t at = stack.back();
        stack.popBack();
        uint32_t children[4];
        int count = 2;
        if (fourWide)
        {
            std::memcpy(children, bytes + at, sizeof(children));
            count = 4;
        }
        else
        {
            FatBVH::Node n;
            std::memcpy(&n, bytes + at, sizeof(n));
            if (n.m_isLeaf != 0) return false;
            children[0] = n.m_child0;
            children[1] = n.m_child1;
        }
        int present = 0;
        for (int s = 0; s < count; ++s)
        {
            const uint32_t c = children[s];
            // Must come before the flag test, which would refuse the empty-slot word.
            if (c == BVH_INVALID_IDX && fourWide) continue;
            if (!fbvhValidChildWord(c)) return false;
            const uint64_t off = fbvhByteOffset(c);
            const bool leaf = (c & BVH_LEAF_FLAG) != 0;
            const uint64_t size = leaf ? sizeof(FatBVH::LeafNode) : nodeBytes;
            // The order matters: off is known not to exceed length before the unsigned
            // subtraction, which could otherwise wrap. For a binary block of 96 bytes with leaves
            // at 64 and 80, the second leaves 96 - 80 = 16 bytes, exactly one record. Requiring
            // off > at rules out cycles.
            if (off <= at || off > length || length - off < size) return false;
            if (!leaf && !stack.pushBack(off)) return false;
            ++present;
        }
        // Only a four-wide node with four empty slots gets here with nothing present.
        if (present == 0) return false;
    }
    return true;
}
} // namespace

FatBVH::FatBVH() = default;

FatBVH::~FatBVH() = default;

void FatBVH::makeEmpty()
{
    m_nodes.clear();
    m_rootOffset = BVH_INVALID_IDX;
}

bool FatBVH::build(const LeafNode* leaves, const Aabb* boxes, int n, bool toFourWide)
{
    makeEmpty();
    m_fourWide = toFourWide;
    if (n < 1 || n > kMaxLeaves || !leaves || !boxes) return false;
    // Reserved once: the finished tree (80n - 64 bytes) fits, so the array
    // never moves during the build.
    if (!m_nodes.setSize((2 * uint64_t(n) - 1) * sizeof(Node), false))
    {
        makeEmpty();
        return false;
    }
    // Back to size 0, since the build appends. For n = 3, two nodes and three leaf records take
    // 176 of the 320 bytes reserved.
    m_nodes.clear();
    if (!buildImpl(m_nodes, leaves, boxes, n))
    {
        makeEmpty();
        return false;
    }
    if (toFourWide)
    {
        Tarnel::Array<uint8_t> scratch;
        // The conversion reads this object's binary nodes, so its output goes to a separate array
        // and m_nodes is replaced only once it has succeeded.
        const uint32_t root = FatBVHImpl::convertToBvh4(this, scratch);
        if (root == BVH_INVALID_IDX || !m_nodes.setSize(scratch.getSize(), false))
        {
            makeEmpty();
            return false;
        }
        std::memcpy(m_nodes.getPtr(), scratch.getPtr(), scratch.getSize());
        m_rootOffset = root;
    }
    return true;
}

bool FatBVH::buildImpl(Tarnel::Array<uint8_t>& nodes, const LeafNode* leaves, const Aabb* boxes, int n)
{
    if (n < 1) return false;
    if (n == 1)
    {
        const uint64_t at = FatBVHImpl::append(nodes, sizeof(LeafNode));
        if (at == UINT64_MAX) return false;
        std::memcpy(nodes.getPtr() + at, leaves, sizeof(LeafNode));
        // The flag goes into the stored copy, not the caller's record. load() relies on it to
        // recognise a lone leaf.
        reinterpret_cast<LeafNode*>(nodes.getPtr() + at)->m_leafData |= BVH_LEAF_FLAG;
        m_rootOffset = uint32_t(at / BVH_UNIT) | BVH_LEAF_FLAG;
        return true;
    }
    Tarnel::Array<uint32_t> indices;
    if (!indices.setSize(uint64_t(n), false)) return false;
    Aabb centroids;
    for (int i = 0; i < n; ++i)
    {
        indices[uint64_t(i)] = uint32_t(i);
        // Collects the bounds of the box centres, not of the boxes; buildTree receives them for
        // the whole range.
        centroids.grow((boxes[i].m_min + boxes[i].m_max) * 0.5f);
    }
    // The root is appended ahead of its descendants, which gives the parent-before-child order
    // that fbvhValidLayout demands. It is passed on as a byte offset, which stays valid if an
    // append moves the array.
    const uint64_t root = FatBVHImpl::append(nodes, sizeof(Node));
    if (root == UINT64_MAX) return false;
    m_rootOffset = uint32_t(root / BVH_UNIT);
    if (!FatBVHImpl::buildTree(root, nodes, centroids, 0, n, boxes, leaves, indices)) return false;
    FatBVHImpl::fixVolume(nodes, root);
    return true;
}

bool FatBVH::load(const void* block, uint64_t length, bool fourWide)
{
    makeEmpty();
    m_fourWide = fourWide;
    // The upper limit is 2^29 units, the number of positions a child word can address.
    if (!block || length == 0 || length % BVH_UNIT != 0 || length / BVH_UNIT > uint64_t(BVH_OFFSET_MASK) + 1)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    uint32_t first;
    std::memcpy(&first, bytes, sizeof(first));
    // A single 16-byte record is shorter than any node, so the layout walk would refuse it.
    const bool loneLeaf = !fourWide && length == sizeof(LeafNode) && (first & BVH_LEAF_FLAG);
    if (!loneLeaf && !fbvhValidLayout(bytes, length, fourWide)) return false;
    if (!m_nodes.setSize(length, false))
    {
        makeEmpty();
        return false;
    }
    std::memcpy(m_nodes.getPtr(), bytes, length);
    m_rootOffset = 0;
    return true;
}

Aabb FatBVH::getVolume(uint32_t node) const
{
    Aabb box;
    // This also covers the root word of an empty BVH, because BVH_INVALID_IDX contains the leaf
    // bit.
    if (node & BVH_LEAF_FLAG) return box;
    const uint64_t at = fbvhByteOffset(node);
    const uint64_t size = m_fourWide ? sizeof(BoxNodeF32) : sizeof(Node);
    if (at > m_nodes.getSize() || m_nodes.getSize() - at < size) return box;
    const uint8_t* p = m_nodes.getPtr() + at;
    const auto grow = [&box](const float* mi, const float* ma) {
        // The box is constructed with its maximum corner first.
        box.grow(Aabb(float4{ma[0], ma[1], ma[2], 0.f}, float4{mi[0], mi[1], mi[2], 0.f}));
    };
    if (m_fourWide)
    {
        BoxNodeF32 n;
        std::memcpy(&n, p, sizeof(n));
        for (int s = 0; s < 4; ++s)
            if (n.m_child[s] != BVH_INVALID_IDX) grow(&n.m_box[s][0], &n.m_box[s][3]);
    }
    else
    {
        Node n;
        std::memcpy(&n, p, sizeof(n));
        grow(n.m_mi0, n.m_ma0);
        grow(n.m_mi1, n.m_ma1);
    }
    return box;
}
} // namespace TarnelNext
