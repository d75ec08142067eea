#pragma once

// The engine's CPU-built BVH: a binary tree in one flat array of 48-byte
// nodes. Every subtree is a contiguous run in depth-first pre-order and every
// node holds the index of the node after its subtree ("next"), so walks need
// neither stack nor recursion, and trees can be built into reserved ranges,
// copied, rebased by an offset, serialized and uploaded as raw records.
//
// One object holds one or two levels: lower trees appended one after another
// (appendLower, or reserve now and appendLowerReserved later), then an upper
// tree over caller boxes (buildUpper), whose root becomes the root key.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Bvh/TwoLevelAccBase.h"
#include "Math/Aabb.h"

#include <cstddef>
#include <cstdint>

namespace Tarnel
{
class RayCastCollectorBase;
class StreamBase;

class InplaceBVH : public TwoLevelAccBase
{
public:
    TN_DECLARE_ALLOCATOR(InplaceBVH)

    // Ends every walk: the next index of a tree's last node.
    static constexpr uint32_t kEndMark = 0xFFFFFFFFu;
    // The node kind of every BVH.
    static constexpr int32_t kNodeKind = 0xFFFF;
    // reserve's flag bit for a node array that could not grow.
    static constexpr unsigned kReserveFailed = 2;
    // Splits of at least this many primitives, whose centroids spread over
    // an area above 2^-23, try binned surface-area costs (kBinCount bins per
    // axis) first; other splits cut at the midpoint of the longest axis.
    static constexpr int kMinBinnedCount = 20;
    // The second engine's threshold for the same test.
    static constexpr int kMinBinnedCountNext = 8;
    static constexpr int kBinCount = 32;

    // One tree node; also the serialized and device form, so its layout is
    // fixed.
    struct Node
    {
        float4 m_max;
        float4 m_min;
        uint32_t m_next;     // node after this subtree, kEndMark at the end
        uint32_t m_child[2]; // child 0 == 0 marks a leaf; child 1 is then the leaf data
        uint32_t m_reserved;

        bool isLeaf() const { return m_child[0] == 0; }
        uint32_t getLeafData() const { return m_child[1]; }
        void setLeafData(uint32_t id)
        {
            m_child[1] = id;
            m_child[0] = 0;
        }
        uint32_t getChild(int i) const { return m_child[i]; }
        void setChild(int i, uint32_t index) { m_child[i] = index; }
        Aabb getVolume() const { return Aabb(m_max, m_min); }
    };

    InplaceBVH();
    ~InplaceBVH() override;
    InplaceBVH(const InplaceBVH&) = delete;
    InplaceBVH& operator=(const InplaceBVH&) = delete;

    // Writes the root key, the node count, the capacity and the raw nodes.
    void serialize(StreamBase& stream) const override;
    using SerializableNode::deserialize;

    // A single-level tree over n primitives with its root at 0; n <= 0 leaves
    // the tree as it is.
    void build(const unsigned* ids, const Aabb* boxes, int n) override;
    // Node count 0 and no root; the storage stays.
    void clear() override;

    // Walk from node 0 (the first tree of the array): appends to out the
    // leaf data of every leaf whose box overlaps box (touching counts).
    void queryVolume(const Aabb& box, Array<unsigned>& out) const override;
    // The same into a buffer; stops once max ids are stored, returns their
    // number.
    int queryVolume(const Aabb& box, unsigned* out, int max) const override;

    // Walk from node start: tells the collector of every leaf whose box the
    // segment from -> to meets, in pre-order. A start of kEndMark, or beyond
    // the nodes, visits nothing.
    void castRay(const float4& from, const float4& to, RayCastCollectorBase* collector,
                 unsigned start) const override;
    // The same into an array: out is resized to the hits, in hit order.
    void castRay(const float4& from, const float4& to, Array<unsigned>& out, unsigned start) const override;
    // The same into a buffer of max ids: returns how many were stored; hits
    // beyond max are dropped.
    int castRay(const float4& from, const float4& to, unsigned* out, int max, unsigned start) const override;

    // Reserves the nodes of a tree over n primitives and builds it there.
    // Returns an empty box and root kEndMark when nothing was built (n <= 0,
    // or the node array could not grow).
    NodeData appendLower(const unsigned* ids, const Aabb* boxes, int n) override;
    // Builds the upper tree at the root key (the current node count when the
    // root is unset), replacing an upper tree built there before.
    void buildUpper(const unsigned* ids, const Aabb* boxes, int n) override;
    // Sets the root key to 0 if it is still unset.
    void completeBuild() override;
    int getRootKey() const override { return m_rootKey; }
    // The box of node index; an empty box for an index beyond the nodes.
    Aabb getVolume(unsigned index) const override;

    // Reads what serialize wrote. Counts, root key and every child and next
    // index are checked against each other, and every read against the
    // stream's read position (getSize), which must advance by the bytes
    // asked for. A stream that fails the checks leaves the tree empty and
    // returns false. The stored capacity is held again up to twice the node
    // count (or 1024 nodes).
    virtual bool deserialize(StreamBase& stream);

    // Grows the node count by 2n - 1 and returns the old count, the first
    // index of the reserved range. n = 0 returns 0 and changes nothing. When
    // the nodes cannot grow (no memory, or more nodes than 32-bit indices
    // reach) the array stays as it was and flags gets kReserveFailed.
    unsigned reserve(unsigned n, unsigned& flags);
    // Builds a tree over n primitives into the reserved nodes start ..
    // start + 2n - 2 and returns its box and root (start). Nothing is built,
    // and an empty box with root kEndMark is returned, when n <= 0 or when
    // that range does not lie within the nodes.
    NodeData appendLowerReserved(unsigned start, const unsigned* ids, const Aabb* boxes, int n);

    // From start: appends every leaf reached by following child 0 at inner
    // nodes and next indices to the end mark.
    void collectLeaves(Array<const Node*>& out, unsigned start) const;

    uint64_t getNodeCount() const { return m_nodes.getSize(); }
    Array<Node, 0>& getNodes() { return m_nodes; }
    const Array<Node, 0>& getNodes() const { return m_nodes; }

    // Build internals. buildImpl writes a complete tree over n >= 1
    // primitives into nodes[start .. start + 2n - 2]; its splits try
    // surface-area costs from minSahCount primitives on.
    static void buildImpl(Node* nodes, unsigned start, const unsigned* ids, const Aabb* boxes, int n,
                          int minSahCount = kMinBinnedCount);
    // Splits perm[first .. first + count - 1] (count >= 2) into two non-empty
    // parts, reordering it so the first part comes first; returns the size of
    // the first part and the centroid bounds of both parts.
    static int splitNode(const Aabb& centroidBounds, unsigned first, const Aabb* boxes, unsigned* perm, int count,
                         Aabb& outFirstBounds, Aabb& outSecondBounds);
    // The same with the surface-area threshold given (the second engine
    // passes kMinBinnedCountNext); the bool is not used.
    static int splitNode(const Aabb& centroidBounds, unsigned first, const Aabb* boxes, unsigned* perm, int count,
                         Aabb& outFirstBounds, Aabb& outSecondBounds, bool, int minSahCount);
    // Sets the next index of every node of the subtree at root (root gets
    // next) and the box of every inner node: child 0's box grown by child 1's
    // in x, y, z.
    static void setNextPtrAndVolume(Node* nodes, unsigned root, unsigned next);

private:
    int32_t m_rootKey = -1;
    Array<Node, 0> m_nodes;
};

static_assert(sizeof(InplaceBVH::Node) == 48, "BVH nodes are 48-byte records");
static_assert(offsetof(InplaceBVH::Node, m_max) == 0);
static_assert(offsetof(InplaceBVH::Node, m_min) == 16);
static_assert(offsetof(InplaceBVH::Node, m_next) == 32);
static_assert(offsetof(InplaceBVH::Node, m_child) == 36);
static_assert(offsetof(InplaceBVH::Node, m_reserved) == 44);
} // namespace Tarnel
