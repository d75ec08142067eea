/*
 * Writes bounding volume trees to an in-memory stream, reads them back and compares the bytes,
 * then does the reading again on streams that were altered on purpose. The tests share one picture
 * of the stream: a fixed header followed by the nodes at their in-memory size, where nodeField
 * turns a node index and a field offset into a stream position for poke. Altered streams start
 * from the bytes of a valid tree, so the edit alone decides the result. Accepted trees are walked
 * as well as read, because a walk follows the node indices that the stream supplied.
 */
#include "BvhTestSupport.h"

#include "Bvh/InplaceBVH.h"

#include <gtest/gtest.h>

#include <functional>

using namespace BvhTest;
using Tarnel::InplaceBVH;

namespace
{
// Root key (int32), node count (uint64) and capacity (uint64) follow one another without padding,
// 20 bytes in all: the count sits at byte 4, the capacity at byte 12 and node 0 at byte 20.
constexpr size_t kStreamHeader = 4 + 8 + 8;
constexpr size_t kNode = sizeof(InplaceBVH::Node);

std::vector<unsigned char> serialized(const InplaceBVH& bvh)
{
    MemoryStream s;
    bvh.serialize(s);
    return s.m_bytes;
}

// Copies raw bytes because the 64-bit fields at bytes 4 and 12 need not be aligned for a typed
// write. Callers name T explicitly so that the width matches the field and not the literal, and
// must keep offset + sizeof(T) within the vector.
template <typename T>
void poke(std::vector<unsigned char>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Field offsets within the stream.
size_t nodeField(size_t node, size_t field) { return kStreamHeader + node * kNode + field; }
// Byte offsets inside one node, tied to the layout of InplaceBVH::Node: if its fields move, these
// must move too, or the edits below hit other fields. In a leaf the kChild1 slot holds the leaf
// data.
constexpr size_t kNext = 32, kChild0 = 36, kChild1 = 40;
} // namespace

TEST(InplaceBVHSerialization, RoundTripsByteForByte)
{
    std::mt19937 rng(31);
    // A single-level tree, a two-level array, and an empty tree.
    InplaceBVH single;
    const std::vector<Aabb> boxes = randomBoxes(777, rng);
    const std::vector<unsigned> ids = makeIds(777);
    single.build(ids.data(), boxes.data(), 777);
    // A different value in each node's reserved field lets the byte comparison notice if
    // serialization drops, clears or reorders it.
    for (uint64_t i = 0; i < single.getNodeCount(); ++i) single.getNodes()[i].m_reserved = 0xA5000000u + unsigned(i);

    InplaceBVH twoLevel;
    const InplaceBVH::NodeData a = twoLevel.appendLower(ids.data(), boxes.data(), 100);
    const InplaceBVH::NodeData b = twoLevel.appendLower(ids.data() + 100, boxes.data() + 100, 60);
    const unsigned roots[] = {a.m_root, b.m_root};
    const Aabb rootBoxes[] = {a.m_box, b.m_box};
    // The array is serialized straight after buildUpper, without completeBuild.
    twoLevel.buildUpper(roots, rootBoxes, 2);

    InplaceBVH empty;

    for (const InplaceBVH* original : {&single, &twoLevel, &empty})
    {
        const std::vector<unsigned char> bytes = serialized(*original);
        // For the empty tree this leaves just the 20 header bytes.
        ASSERT_EQ(bytes.size(), kStreamHeader + original->getNodeCount() * kNode);
        int32_t root;
        uint64_t count, capacity;
        std::memcpy(&root, bytes.data(), 4);
        std::memcpy(&count, bytes.data() + 4, 8);
        std::memcpy(&capacity, bytes.data() + 12, 8);
        EXPECT_EQ(root, original->getRootKey());
        EXPECT_EQ(count, original->getNodeCount());
        EXPECT_EQ(capacity, original->getNodes().getCapacity());

        MemoryStream in(bytes);
        InplaceBVH copy;
        ASSERT_TRUE(copy.deserialize(in));
        // The reader must stop exactly at the end, so that data following the tree in a longer
        // stream stays readable.
        EXPECT_EQ(in.m_pos, bytes.size());
        EXPECT_EQ(copy.getRootKey(), original->getRootKey());
        EXPECT_GE(copy.getNodes().getCapacity(), capacity);
        // Covers the header with its capacity field and the reserved fields, which the checks
        // above compare loosely or not at all.
        EXPECT_EQ(serialized(copy), bytes);
    }
}

TEST(InplaceBVHSerialization, CorruptStreamsAreRejected)
{
    // A valid stream of three primitives: nodes {root, leaf, inner, leaf, leaf}.
    const std::vector<Aabb> boxes = {box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 2, 1, 1), box(2, 0, 0, 3, 1, 1)};
    const std::vector<unsigned> ids = {0, 1, 2};
    InplaceBVH valid;
    valid.build(ids.data(), boxes.data(), 3);
    const std::vector<unsigned char> good = serialized(valid);

    using Edit = std::function<void(std::vector<unsigned char>&)>;
    // The valid stream has nodes 0 to 4. Root 5 is still accepted further down, so 6 is the first
    // root refused, while 5 is already too large for a child or next link. Links must point
    // forward: node 3 leading back to node 1 would make a walk circle for ever. Cases that raise
    // the count raise the capacity with it, otherwise the count-above-capacity rule could refuse
    // them first.
    const struct
    {
        const char* what;
        Edit edit;
    } cases[] = {
        {"count above capacity", [](auto& b) { poke<uint64_t>(b, 12, 4); }},
        {"count beyond 32-bit indices", [](auto& b) { poke<uint64_t>(b, 4, 0x100000000ull), poke<uint64_t>(b, 12, 0x100000000ull); }},
        {"capacity beyond 32-bit indices", [](auto& b) { poke<uint64_t>(b, 12, ~0ull); }},
        {"count larger than the stream", [](auto& b) { poke<uint64_t>(b, 4, 0xFFFFFFF0ull), poke<uint64_t>(b, 12, 0xFFFFFFF0ull); }},
        {"stream cut inside the nodes", [](auto& b) { b.erase(b.end() - 10, b.end()); }},
        {"stream cut inside the header", [](auto& b) { b.resize(10); }},
        {"root below -1", [](auto& b) { poke<int32_t>(b, 0, -2); }},
        {"root beyond the nodes", [](auto& b) { poke<int32_t>(b, 0, 6); }},
        {"child beyond the nodes", [](auto& b) { poke<uint32_t>(b, nodeField(2, kChild1), 5); }},
        {"child pointing back", [](auto& b) { poke<uint32_t>(b, nodeField(2, kChild0), 1); }},
        {"child pointing at itself", [](auto& b) { poke<uint32_t>(b, nodeField(2, kChild1), 2); }},
        {"next pointing back (a cycle)", [](auto& b) { poke<uint32_t>(b, nodeField(3, kNext), 1); }},
        {"next beyond the nodes", [](auto& b) { poke<uint32_t>(b, nodeField(1, kNext), 5); }},
    };
    for (const auto& c : cases)
    {
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        MemoryStream in(bytes);
        InplaceBVH bvh;
        EXPECT_FALSE(bvh.deserialize(in)) << c.what;
        // Refusal leaves the state of an empty tree, no nodes and root key -1, and nothing half
        // read.
        EXPECT_EQ(bvh.getNodeCount(), 0u) << c.what;
        EXPECT_EQ(bvh.getRootKey(), -1) << c.what;
        // A rejected stream leaves a tree that queries safely.
        Tarnel::Array<unsigned> out;
        bvh.queryVolume(box(-9, -9, -9, 9, 9, 9), out);
        EXPECT_EQ(out.getSize(), 0u);
    }

    // Leaf data is opaque; an unset root and a root where an upper tree
    // would start are both valid.
    for (int32_t root : {-1, 5})
    {
        std::vector<unsigned char> bytes = good;
        poke<int32_t>(bytes, 0, root);
        // Node 1 is a leaf, so this slot is data and all bits set is fine, whereas the same slot
        // in inner node 2 is refused above for holding 5.
        poke<uint32_t>(bytes, nodeField(1, kChild1), 0xFFFFFFFFu);
        MemoryStream in(bytes);
        InplaceBVH bvh;
        EXPECT_TRUE(bvh.deserialize(in)) << root;
        EXPECT_EQ(bvh.getRootKey(), root);
    }

    // A capacity far beyond the nodes is a hint taken only up to a bound, not
    // a reason to reserve memory for four billion nodes.
    {
        std::vector<unsigned char> bytes = good;
        // This value still fits in 32 bits, so the limit that refuses ~0ull does not apply, and
        // the count stays 5.
        poke<uint64_t>(bytes, 12, 0xFFFFFFF0ull);
        MemoryStream in(bytes);
        InplaceBVH bvh;
        EXPECT_TRUE(bvh.deserialize(in));
        EXPECT_EQ(bvh.getNodeCount(), 5u);
        EXPECT_LE(bvh.getNodes().getCapacity(), 1024u);
    }

    // A tree that already held nodes is replaced by what the stream holds,
    // or emptied when the stream is refused.
    InplaceBVH reused;
    reused.build(ids.data(), boxes.data(), 2);
    MemoryStream goodIn(good);
    ASSERT_TRUE(reused.deserialize(goodIn));
    EXPECT_EQ(serialized(reused).size(), good.size());
    std::vector<unsigned char> bad = good;
    // Eight bytes hold the root key and half of the count. By now the tree holds the nodes of the
    // good stream, and the refusal must clear those too.
    bad.resize(8);
    MemoryStream badIn(bad);
    EXPECT_FALSE(reused.deserialize(badIn));
    EXPECT_EQ(reused.getNodeCount(), 0u);
}

TEST(InplaceBVHSerialization, DamagedStreamsNeverYieldUnsafeTrees)
{
    // Random damage to a valid stream: whatever is accepted must walk within
    // its nodes and end, from every start.
    std::mt19937 rng(41);
    const std::vector<Aabb> boxes = randomBoxes(40, rng);
    const std::vector<unsigned> ids = makeIds(40);
    InplaceBVH valid;
    valid.build(ids.data(), boxes.data(), 40);
    const std::vector<unsigned char> good = serialized(valid);
    std::uniform_int_distribution<size_t> where(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), edits(1, 4);
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        std::vector<unsigned char> bytes = good;
        // Positions cover header and nodes alike. Edits may coincide or write the byte already
        // there, so a trial can also leave the stream valid.
        for (int e = edits(rng); e > 0; --e) bytes[where(rng)] = static_cast<unsigned char>(byte(rng));
        MemoryStream in(bytes);
        InplaceBVH bvh;
        if (!bvh.deserialize(in))
        {
            EXPECT_EQ(bvh.getNodeCount(), 0u);
            continue;
        }
        // Counted so that the test cannot pass by refusing every stream.
        ++accepted;
        // The last start equals the node count, one past the end, which must also be a harmless
        // place to begin. A cycle would show as a test that does not finish, not as a failed
        // expectation.
        for (unsigned start = 0; start <= bvh.getNodeCount(); ++start)
        {
            Tarnel::Array<unsigned> hits;
            bvh.castRay({-1, -1, -1, 0}, {101, 101, 101, 0}, hits, start);
            Tarnel::Array<const InplaceBVH::Node*> leaves;
            bvh.collectLeaves(leaves, start);
            // With forward links a walk meets a node at most once, so it cannot yield more leaves
            // than there are nodes.
            EXPECT_LE(leaves.getSize(), bvh.getNodeCount());
        }
        Tarnel::Array<unsigned> inside;
        bvh.queryVolume(box(-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f), inside);
        EXPECT_LE(inside.getSize(), bvh.getNodeCount());
    }
    // Damage to box corners and leaf data is harmless and accepted.
    EXPECT_GT(accepted, 0);
}
