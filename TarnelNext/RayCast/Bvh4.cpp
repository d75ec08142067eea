/*
 * Turns an input BVH into an array of 64-byte slots holding four-wide box nodes and leaves, linked
 * by pointers of the form slot * 8 + type. The constructor drives it all: updateNodeDepths counts
 * the input's nodes, then fixBvh4ForHwi copies an input that is already four-wide, or
 * convertToBvh4 folds each two levels of a binary one into one. Both first write child words as
 * input indices and translate them through nodeMap once the nodes have their slots. Slots come
 * from one running counter, with 0 and 1 kept for the root. A top-level build reads the shapes'
 * own node maps, which must be filled by then.
 */
#include "RayCast/Bvh4.h"

#include "Common/LogWriter.h"
#include "Core/PolygonMesh.h"
#include "RayCast/HalfRounding.h"

#include <Base/LogWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

namespace TarnelNext
{
namespace
{
constexpr uint32_t kLeafBit = BVH_LEAF_FLAG;

// The input record at a node index (16-byte units), or null when the record
// does not lie inside the input's node array.
const uint8_t* b4Record(const FatBVH* bvh, uint32_t index, uint64_t bytes)
{
    // Widened before the multiplication, since an index times 16 can pass 32 bits. The first test
    // below keeps the subtraction in the second from wrapping.
    const uint64_t at = uint64_t(index & BVH_OFFSET_MASK) * BVH_UNIT;
    if (at > bvh->getNodeBytes() || bvh->getNodeBytes() - at < bytes) return nullptr;
    return bvh->getNodePtr() + at;
}

bool b4IsLeaf(uint32_t index) { return (index & kLeafBit) != 0; }

// Gives 0 for a key without an entry, which is the case for an interior node whose record lies
// outside the input, as both conversions skip it.
uint32_t b4Lookup(const Bvh4NodeMap& map, uint32_t key)
{
    const auto it = map.find(key);
    return it == map.end() ? 0u : it->second;
}

// Writes x, y and z only, so three vertices pack into words 0 to 8 of a slot.
void b4Put(uint32_t* words, int at, const float4& v)
{
    std::memcpy(words + at, &v.x, 4);
    std::memcpy(words + at + 1, &v.y, 4);
    std::memcpy(words + at + 2, &v.z, 4);
}
} // namespace

// nodeMap is added to, not cleared: on return it also leads from this tree's input indices to the
// new pointers. The node counts must be known before the array is sized, and the array is cut to
// the used length only after the conversion.
template <typename T>
Bvh4<T>::Bvh4(T* bvh, uint32_t id, bool isTop, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap,
              Bvh4ShapeMaps& shapeMaps, ShapeBase* shape, bool fourWide)
    : m_id(id)
    , m_isTop(isTop)
{
    // Depths are recorded (and read) by the binary conversion only.
    if (!fourWide)
    {
        // One depth per 16-byte unit, so that a masked node index can be used directly as the
        // subscript. Units inside a record, where no node starts, stay 0.
        const uint64_t units = bvh->getNodeBytes() / BVH_UNIT;
        if (!m_depths.setSize(std::max<uint64_t>(units, 1), false)) throw std::bad_alloc();
        std::memset(m_depths.getPtr(), 0, m_depths.getSize() * sizeof(uint64_t));
    }
    uint32_t order = 0;
    const uint32_t root = bvh->getRootOffset();
    if (root != BVH_INVALID_IDX && bvh->getNodeBytes() > 0) updateNodeDepths(root, order, bvh, 0, fourWide);

    // Slots 0 and 1 belong to the root box node, so other nodes start at slot 2.
    uint32_t counter = 2;
    const int nodeCount = int(m_leafCount + m_interiorCount);
    nodeMap.reserve(nodeMap.size() + uint64_t(nodeCount));
    if (fourWide)
    {
        // An upper bound: a leaf takes one slot and an interior node at most two. 5 leaves and 2
        // interior nodes give 9, raised to the minimum of 10, which also covers a lone leaf with
        // its added root.
        m_nodes.assign(std::max<uint64_t>(10, uint64_t(m_leafCount) + 2 * uint64_t(m_interiorCount)), Node{});
        if (nodeCount > 0)
            fixBvh4ForHwi(nodeCount, bvh, counter, leafBoxes, nodeMap, shapeMaps, shape);
        else
        {
            // No root: a root without children, which every ray misses.
            const uint32_t none[4] = {BVH4_INVALID_NODE, BVH4_INVALID_NODE, BVH4_INVALID_NODE, BVH4_INVALID_NODE};
            const bbox boxes{};
            EncodeBoxNodeF32(m_nodes.data(), none, &boxes, true, counter);
        }
    }
    else
    {
        // An estimate of about 2.4 slots per leaf plus 240, not a bound: 1000 leaves give about
        // 2640. slot() enlarges the array when the conversion needs more.
        const float scratch = (float(m_leafCount) + 100.f) * 1.6f * 1.5f;
        m_nodes.assign(uint64_t(scratch), Node{});
        convertToBvh4(nodeCount, bvh, counter, leafBoxes, nodeMap, shapeMaps, shape);
    }
    // Counts slots rather than nodes, as a full-float box node fills two. printBvh4 uses it as the
    // limit for valid slot indices.
    m_totalNodes = counter;
    // Trimmed in place: the estimate exceeds the count only by the slots
    // that half-float nodes saved, and a copy would double the peak.
    m_nodes.resize(counter);
    m_root = BVH4_ROOT_POINTER;
    // The variable only has to exist; its value is not looked at.
    if (std::getenv("TNN_HWI_PRINTBVH")) printBvh4();
}

template <typename T>
Bvh4<T>::~Bvh4() = default;

// Grows the array to at least twice its size when the index lies beyond it. Growth moves the
// nodes, so a reference or data pointer taken earlier must not be used after another call.
template <typename T>
typename Bvh4<T>::Node& Bvh4<T>::slot(uint32_t index)
{
    if (index >= m_nodes.size()) m_nodes.resize(std::max<uint64_t>(uint64_t(index) + 2, m_nodes.size() * 2), Node{});
    return m_nodes[index];
}

// Counts leaves and interior nodes for both kinds of input. For a binary one it also fills
// m_visitOrder and m_depths, which convertToBvh4 works from; the four-wide walk leaves both
// untouched.
template <typename T>
void Bvh4<T>::updateNodeDepths(uint64_t node, uint32_t& order, T* bvh, int depth, bool iterative)
{
    if (iterative)
    {
        std::vector<uint32_t> stack;
        stack.reserve(128);
        stack.push_back(uint32_t(node));
        while (!stack.empty())
        {
            const uint32_t n = stack.back();
            stack.pop_back();
            if (b4IsLeaf(n))
            {
                ++m_leafCount;
                continue;
            }
            const uint8_t* p = b4Record(bvh, n, sizeof(BoxNodeF32));
            if (!p) continue;
            ++m_interiorCount;
            uint32_t children[4];
            // Reads just the four child indices, which lie at the start of the record; the boxes
            // are not needed for counting.
            std::memcpy(children, p, sizeof(children));
            for (const uint32_t c : children)
                if (c != BVH_INVALID_IDX) stack.push_back(c);
        }
        return;
    }
    // Binary: recursive pre-order walk, explicit to survive deep trees.
    std::vector<std::pair<uint32_t, int>> stack;
    stack.push_back({uint32_t(node), depth});
    while (!stack.empty())
    {
        const auto [n, d] = stack.back();
        stack.pop_back();
        if (order >= m_visitOrder.size()) m_visitOrder.resize(uint64_t(order) + 1);
        m_visitOrder[order++] = n;
        const uint64_t unit = n & BVH_OFFSET_MASK;
        if (unit < m_depths.getSize()) m_depths[unit] = uint64_t(d);
        if (b4IsLeaf(n))
        {
            ++m_leafCount;
            continue;
        }
        const uint8_t* p = b4Record(bvh, n, sizeof(FatBVH::Node));
        if (!p) continue;
        ++m_interiorCount;
        FatBVH::Node b;
        std::memcpy(&b, p, sizeof(b));
        // Child 1 is pushed first so that child 0 comes off first. A root A with children B and C,
        // where B holds D and E, is recorded as A, B, D, E, C with depths 0, 1, 2, 2, 1.
        stack.push_back({b.m_child1, d + 1});
        stack.push_back({b.m_child0, d + 1});
    }
}

// Writes a box node with full floats: child words in 0 to 3, then six floats per child, minimum
// before maximum, and four zero words to fill the second slot. The maximum x of child 2 is thus
// word 4 + 12 + 3 = 19. The root goes to slot 0 without moving the counter. The caller must have
// made room, because nodes is a bare pointer that cannot grow.
template <typename T>
uint32_t Bvh4<T>::EncodeBoxNodeF32(Node* nodes, const uint32_t children[4], const bbox* boxes, bool isRoot,
                                   uint32_t& counter)
{
    uint32_t slotIndex = 0;
    if (!isRoot)
    {
        slotIndex = counter;
        counter += 2;
    }
    uint32_t* w = nodes[slotIndex].data;
    const float inf = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 4; ++k)
    {
        w[k] = children[k];
        for (int c = 0; c < 6; ++c)
        {
            // An absent child gets a box turned inside out, from +infinity to -infinity, which no
            // ray can enter; its entry in boxes is ignored.
            const float v = children[k] == BVH4_INVALID_NODE ? (c < 3 ? inf : -inf) : boxes->m_box[k][c];
            std::memcpy(w + 4 + 6 * k + c, &v, 4);
        }
    }
    std::memset(w + 28, 0, 16);
    return slotIndex * 8 + NODE_FP32;
}

// The one-slot form of a box node: four child words and 24 half floats take 64 of the 128 bytes'
// worth of work down to a single slot, with room left over. The caller must have made room here
// too.
template <typename T>
uint32_t Bvh4<T>::EncodeBoxNodeF16(Node* nodes, const uint32_t children[4], const bbox* boxes, uint32_t& counter)
{
    const uint32_t slotIndex = counter++;
    uint32_t* w = nodes[slotIndex].data;
    uint16_t halves[24];
    for (int k = 0; k < 4; ++k)
    {
        w[k] = children[k];
        for (int c = 0; c < 6; ++c)
        {
            if (children[k] == BVH4_INVALID_NODE)
                halves[6 * k + c] = c < 3 ? 0xFFFF : 0x0000;
            else
                halves[6 * k + c] = c < 3 ? halfBitsRoundDown(boxes->m_box[k][c]) : halfBitsRoundUp(boxes->m_box[k][c]);
        }
    }
    std::memcpy(w + 4, halves, sizeof(halves));
    return slotIndex * 8 + NODE_FP16;
}

// Writes one leaf into a slot of its own and returns its pointer. In a top-level tree the leaf
// names a shape and the place to enter that shape's BVH; otherwise it holds one triangle's
// vertices. A record outside the input is taken as all zeros.
template <typename T>
uint32_t Bvh4<T>::convertLeaf(T* bvh, uint32_t leaf, bool single, uint32_t& counter, Bvh4ShapeMaps& shapeMaps,
                              ShapeBase* shape)
{
    FatBVH::LeafNode record{};
    if (const uint8_t* p = b4Record(bvh, leaf, sizeof(record))) std::memcpy(&record, p, sizeof(record));
    const uint32_t slotIndex = counter++;
    Node& n = slot(slotIndex);
    std::memset(n.data, 0, sizeof(n.data));
    if (m_isTop)
    {
        const uint32_t key = record.m_leafData & ~kLeafBit;
        // A shape whose own BVH is one leaf, or a whole-instance leaf whose
        // shape has no entry for its root, is entered at the bottom root.
        uint32_t bottom = BVH4_ROOT_POINTER;
        const auto it = shapeMaps.find(key);
        // single tells that this tree has just one node, and it bypasses the lookup. Otherwise
        // idx0 is an input index in the shape's own tree, and its map gives the pointer to enter
        // at.
        if (!single && it != shapeMaps.end() && it->second)
        {
            const auto entry = it->second->find(record.idx0);
            if (entry != it->second->end()) bottom = entry->second;
        }
        n.data[12] = key;
        n.data[13] = bottom;
        n.data[14] = slotIndex * 8 + NODE_USER;
        return slotIndex * 8 + NODE_USER;
    }
    // One face can hold two triangles. The first uses vertices 0, 1, 2 and the second 0, 2, 3, and
    // the flag kept in word 12 tells them apart. When shape is null or not a PolygonMesh, the
    // vertices stay zero.
    const bool second = (record.m_leafData & BVH_SECOND_TRI) != 0;
    const uint32_t face = record.m_leafData & ~(BVH_SECOND_TRI | kLeafBit);
    float4 v[4] = {};
    if (const auto* mesh = dynamic_cast<const PolygonMesh*>(shape)) mesh->getVtx4(int(face), v[0], v[1], v[2], v[3]);
    b4Put(n.data, 0, v[0]);
    b4Put(n.data, 3, second ? v[2] : v[1]);
    b4Put(n.data, 6, second ? v[3] : v[2]);
    n.data[12] = face | (second ? BVH_SECOND_TRI : 0u);
    n.data[13] = slotIndex * 8;
    n.data[15] = BVH4_TRIANGLE_ID;
    return slotIndex * 8 + NODE_TRIANGLE0;
}

// Converts an input that already has four-wide nodes. Their layout is the one written here, so a
// full-float node is copied whole and only its child words change afterwards.
template <typename T>
void Bvh4<T>::fixBvh4ForHwi(int nodeCount, T* bvh, uint32_t& counter, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap,
                            Bvh4ShapeMaps& shapeMaps, ShapeBase* shape)
{
    counter = 2;
    const bool single = nodeCount == 1;
    const uint32_t rootOffset = bvh->getRootOffset();
    if (single)
    {
        // A lone leaf still needs a box node above it as the root. The 0 marks the child as
        // present so that its box is written; the real pointer replaces it once the leaf has been
        // converted.
        const uint32_t children[4] = {0, BVH4_INVALID_NODE, BVH4_INVALID_NODE, BVH4_INVALID_NODE};
        bbox boxes{};
        if (leafBoxes)
        {
            const float b[6] = {leafBoxes[0].m_min.x, leafBoxes[0].m_min.y, leafBoxes[0].m_min.z,
                                leafBoxes[0].m_max.x, leafBoxes[0].m_max.y, leafBoxes[0].m_max.z};
            std::memcpy(boxes.m_box[0], b, sizeof(b));
        }
        EncodeBoxNodeF32(m_nodes.data(), children, &boxes, true, counter);
        nodeMap[rootOffset] = BVH4_ROOT_POINTER;
    }

    // Phase 1: one node per input node, depth first, last child first.
    std::vector<Stack> stack;
    stack.reserve(128);
    stack.push_back({rootOffset, 0});
    while (!stack.empty())
    {
        const Stack e = stack.back();
        stack.pop_back();
        if (b4IsLeaf(e.node))
        {
            nodeMap[e.node] = convertLeaf(bvh, e.node, single, counter, shapeMaps, shape);
            continue;
        }
        const uint8_t* p = b4Record(bvh, e.node, sizeof(BoxNodeF32));
        if (!p) continue;
        BoxNodeF32 in;
        std::memcpy(&in, p, sizeof(in));
        bool hasLeaf = false;
        for (const uint32_t c : in.m_child)
        {
            if (c == BVH_INVALID_IDX) continue;
            // One four-wide level stands for two binary ones, so depths run 0, 2, 4, 6 and the
            // limit below means the same as in convertToBvh4.
            stack.push_back({c, e.depth + 2});
            hasLeaf = hasLeaf || b4IsLeaf(c);
        }
        uint32_t pointer;
        // Half floats are used from depth 6 down, and only for nodes with a leaf child. The root,
        // at depth 0, therefore keeps the full-float form that its two reserved slots are meant
        // for.
        if (e.depth > 4 && hasLeaf)
        {
            const uint32_t slotIndex = counter++;
            Node& n = slot(slotIndex);
            pointer = slotIndex * 8 + NODE_FP16;
            std::memcpy(n.data, in.m_child, 16);
            uint16_t halves[24];
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 6; ++c)
                    halves[6 * k + c] = c < 3 ? halfBitsRoundDown(in.m_box[k][c]) : halfBitsRoundUp(in.m_box[k][c]);
            std::memcpy(n.data + 4, halves, sizeof(halves));
        }
        else
        {
            uint32_t slotIndex = 0;
            if (e.depth != 0)
            {
                slotIndex = counter;
                counter += 2;
            }
            // Makes the second slot exist as well, because the copy below runs across both. The
            // address is taken after this call since the array may have moved.
            slot(slotIndex + 1);
            pointer = slotIndex * 8 + NODE_FP32;
            std::memcpy(m_nodes[slotIndex].data, &in, sizeof(in));
        }
        nodeMap[e.node] = pointer;
    }
    m_root = BVH4_ROOT_POINTER;

    if (single)
    {
        uint32_t* w = m_nodes[0].data;
        w[0] = b4Lookup(nodeMap, rootOffset);
        w[1] = w[2] = w[3] = BVH4_INVALID_NODE;
        return;
    }
    // Phase 2: child words from input indices to pointers.
    std::vector<uint32_t> pointers;
    pointers.push_back(BVH4_ROOT_POINTER);
    while (!pointers.empty())
    {
        const uint32_t p = pointers.back();
        pointers.pop_back();
        const uint32_t type = p & 7u;
        if (type != NODE_FP16 && type != NODE_FP32) continue;
        uint32_t* w = m_nodes[p >> 3].data;
        for (int k = 0; k < 4; ++k)
        {
            // The words were copied from the input, so this test relies on BVH_INVALID_IDX and
            // BVH4_INVALID_NODE having the same value.
            if (w[k] == BVH4_INVALID_NODE) continue;
            // A word may be translated only once, as a finished pointer is no longer a key of the
            // map. That holds while each node has a single parent. Nothing grows the array in this
            // phase, so w stays valid.
            w[k] = b4Lookup(nodeMap, w[k]);
            pointers.push_back(w[k]);
        }
    }
}

// Converts a binary tree by giving a box node to each interior node at an even depth and drawing
// its grandchildren up into it. Interior nodes at odd depths vanish into their parents and get no
// entry in nodeMap. Leaves are converted at whatever depth they have.
template <typename T>
void Bvh4<T>::convertToBvh4(int nodeCount, T* bvh, uint32_t& counter, const Aabb* leafBoxes, Bvh4NodeMap& nodeMap,
                            Bvh4ShapeMaps& shapeMaps, ShapeBase* shape)
{
    counter = 2;
    m_root = BVH4_ROOT_POINTER;
    if (nodeCount <= 0) return;
    std::vector<uint32_t> encoded;
    const auto depthOf = [this](uint32_t index) {
        const uint64_t unit = index & BVH_OFFSET_MASK;
        return unit < m_depths.getSize() ? m_depths[unit] : 0;
    };
    for (int i = 0; i < nodeCount && uint64_t(i) < m_visitOrder.size(); ++i)
    {
        const uint32_t idx = m_visitOrder[uint64_t(i)];
        const uint64_t depth = depthOf(idx);
        if (b4IsLeaf(idx) || (depth & 1u)) continue;
        const uint8_t* p = b4Record(bvh, idx, sizeof(FatBVH::Node));
        if (!p) continue;
        FatBVH::Node n;
        std::memcpy(&n, p, sizeof(n));
        const auto load = [bvh](uint32_t c, FatBVH::Node& out) {
            const uint8_t* q = b4Record(bvh, c, sizeof(FatBVH::Node));
            if (q) std::memcpy(&out, q, sizeof(out));
            else std::memset(&out, 0, sizeof(out));
        };
        const auto setBox = [](float* dst, const float* mi, const float* ma) {
            dst[0] = mi[0], dst[1] = mi[1], dst[2] = mi[2], dst[3] = ma[0], dst[4] = ma[1], dst[5] = ma[2];
        };
        uint32_t children[4];
        bbox boxes{};
        FatBVH::Node c0{}, c1{};
        const bool leaf0 = b4IsLeaf(n.m_child0), leaf1 = b4IsLeaf(n.m_child1);
        if (!leaf0) load(n.m_child0, c0);
        if (!leaf1) load(n.m_child1, c1);
        // Child 0 supplies places 0 and 1, child 1 places 2 and 3. A child that is itself a leaf
        // takes the first place of its pair and leaves the second absent. With child 0 a leaf L
        // and child 1 holding X and Y, the result is L, absent, X, Y.
        children[0] = leaf0 ? n.m_child0 : c0.m_child0;
        children[1] = leaf0 ? BVH4_INVALID_NODE : c0.m_child1;
        children[2] = leaf1 ? n.m_child1 : c1.m_child0;
        children[3] = leaf1 ? BVH4_INVALID_NODE : c1.m_child1;
        // A leaf's box comes from this node, while a grandchild's box comes from the child that
        // was folded away. Places 1 and 3 need no such choice, as the encoders ignore the box of
        // an absent child.
        if (leaf0) setBox(boxes.m_box[0], n.m_mi0, n.m_ma0);
        else setBox(boxes.m_box[0], c0.m_mi0, c0.m_ma0);
        setBox(boxes.m_box[1], c0.m_mi1, c0.m_ma1);
        if (leaf1) setBox(boxes.m_box[2], n.m_mi1, n.m_ma1);
        else setBox(boxes.m_box[2], c1.m_mi0, c1.m_ma0);
        setBox(boxes.m_box[3], c1.m_mi1, c1.m_ma1);
        bool hasLeaf = false;
        for (const uint32_t c : children)
            if (c != BVH4_INVALID_NODE && b4IsLeaf(c)) hasLeaf = true;
        // Nodes near the root keep full floats even with leaf children; as only even depths get
        // here, half floats begin at depth 6.
        if (depth < 5) hasLeaf = false;
        // Growth has to happen before m_nodes.data() is taken, because the encoders write up to
        // slot counter + 1 through that pointer.
        slot(counter + 2);
        const uint32_t pointer = depth == 0 || !hasLeaf
                                     ? EncodeBoxNodeF32(m_nodes.data(), children, &boxes, depth == 0, counter)
                                     : EncodeBoxNodeF16(m_nodes.data(), children, &boxes, counter);
        nodeMap[idx] = pointer;
        encoded.push_back(pointer);
    }
    const bool single = nodeCount == 1;
    if (single)
    {
        const uint32_t children[4] = {0, BVH4_INVALID_NODE, BVH4_INVALID_NODE, BVH4_INVALID_NODE};
        bbox boxes{};
        if (leafBoxes)
        {
            const float b[6] = {leafBoxes[0].m_min.x, leafBoxes[0].m_min.y, leafBoxes[0].m_min.z,
                                leafBoxes[0].m_max.x, leafBoxes[0].m_max.y, leafBoxes[0].m_max.z};
            std::memcpy(boxes.m_box[0], b, sizeof(b));
        }
        EncodeBoxNodeF32(m_nodes.data(), children, &boxes, true, counter);
        if (!m_visitOrder.empty()) nodeMap[m_visitOrder[0]] = BVH4_ROOT_POINTER;
    }
    // Leaves get their slots after the box nodes, so the child words can be translated only once
    // this loop is done. For a lone leaf it also replaces the root pointer just put in the map,
    // which is how w[0] below comes to point at the leaf.
    for (uint64_t i = 0; i < m_visitOrder.size() && i < uint64_t(nodeCount); ++i)
        if (b4IsLeaf(m_visitOrder[i]))
            nodeMap[m_visitOrder[i]] = convertLeaf(bvh, m_visitOrder[i], single, counter, shapeMaps, shape);
    if (single)
    {
        uint32_t* w = m_nodes[0].data;
        w[0] = b4Lookup(nodeMap, m_visitOrder.empty() ? 0u : m_visitOrder[0]);
        w[1] = w[2] = w[3] = BVH4_INVALID_NODE;
    }
    else
    {
        for (const uint32_t p : encoded)
        {
            uint32_t* w = m_nodes[p >> 3].data;
            for (int k = 0; k < 4; ++k)
                if (w[k] != BVH4_INVALID_NODE) w[k] = b4Lookup(nodeMap, w[k]);
        }
    }
    LogWriter::getInstance().print(Tarnel::LOG_DEBUG, "qbvh_cnt %d\n", int(counter));
}

// Writes the finished tree as a Graphviz graph and its boxes and triangles as comma-separated
// lines, both in the working directory. It follows translated pointers from m_root, so it can run
// only after the conversion. An id of 0 gives bvh_out_.dot, an id of 7 gives bvh_out_7.dot.
template <typename T>
void Bvh4<T>::printBvh4() const
{
    LogWriter& log = LogWriter::getInstance();
    log.print(Tarnel::LOG_DEBUG, "Generating BVH-4 Digraph ...\n");
    const std::string suffix = m_id == 0 ? std::string() : std::to_string(m_id);
    const std::string graphName = "bvh_out_" + suffix + ".dot", dataName = "bvh_data_" + suffix + ".csv";
    std::ofstream graph(graphName), data(dataName);
    graph << "digraph bvh{\n";
    // Graph node names and triangle labels, written straight to the stream.
    struct Name
    {
        uint32_t i, p;
    };
    struct Label
    {
        uint32_t shape, word;
    };
    const auto put = [&graph](auto... parts) {
        // The comma fold below calls this for the parts from left to right, so they reach the
        // stream in the order given.
        const auto one = [&graph](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, Name>)
                graph << 'n' << x.i << '_' << x.p;
            else if constexpr (std::is_same_v<X, Label>)
                graph << 's' << x.shape << 't' << x.word;
            else
                graph << x;
        };
        (one(parts), ...);
    };
    const auto asFloat = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    std::vector<uint32_t> stack{m_root};
    while (!stack.empty())
    {
        const uint32_t p = stack.back();
        stack.pop_back();
        const uint32_t i = p >> 3, type = p & 7u;
        if (i >= m_totalNodes)
        {
            log.print(Tarnel::LOG_DEBUG, "Invalid Node Found: %d\n", int(p));
            continue;
        }
        const uint32_t* w = m_nodes[i].data;
        // The shape's own tree lives in another Bvh4, so the walk ends at such a leaf.
        if (type == NODE_USER)
        {
            log.print(Tarnel::LOG_DEBUG, "Special Node:: %d\n", int(i));
            continue;
        }
        if (type == NODE_FP16 || type == NODE_FP32)
        {
            data << 'b' << i << ',';
            for (int k = 0; k < 4; ++k)
            {
                float b[6];
                for (int c = 0; c < 6; ++c)
                {
                    if (type == NODE_FP32)
                        b[c] = asFloat(w[4 + 6 * k + c]);
                    else
                    {
                        uint16_t bits;
                        // The halves start after the 16 bytes of child words: the minimum y of
                        // child 1 is at byte 16 + 2 * 7 = 30.
                        std::memcpy(&bits, reinterpret_cast<const uint8_t*>(w) + 16 + 2 * (6 * k + c), 2);
                        Tarnel::half h;
                        h.setBits(bits);
                        b[c] = float(h);
                    }
                }
                // The maximum comes before the minimum here, the reverse of the order in the node.
                data << b[3] << ',' << b[4] << ',' << b[5] << ',' << b[0] << ',' << b[1] << ',' << b[2] << ',';
            }
            data << (w[0] >> 3) << ',' << (w[1] >> 3) << ',' << (w[2] >> 3) << ',' << (w[3] >> 3) << '\n';
        }
        // Relies on the triangle types being numbered below NODE_FP16. Child 3 is pushed first so
        // that child 0 is visited first.
        if (type >= NODE_FP16)
        {
            for (int k = 3; k >= 0; --k)
            {
                const uint32_t c = w[k];
                if (c == BVH4_INVALID_NODE) continue;
                put(Name{i, p}, "->", Name{c >> 3, c});
                if ((c & 7u) < 4u) put("[style=dashed,color=red,label=\"type", c & 7u, "\"]");
                put(";\n");
                stack.push_back(c);
            }
            continue;
        }
        data << 't' << i << ',';
        if (type == NODE_TRIANGLE0)
            for (int k = 0; k < 9; ++k) data << (k ? "," : "") << asFloat(w[k]);
        else if (type == NODE_TRIANGLE1)
        {
            // Takes the vertices that start at words 3, 9 and 6, in that order.
            const int order[9] = {3, 4, 5, 9, 10, 11, 6, 7, 8};
            for (int k = 0; k < 9; ++k) data << (k ? "," : "") << asFloat(w[order[k]]);
        }
        data << '\n';
        put(Name{i, p}, "[shape=box,style=filled,color=gray];\n");
        const uint32_t shapeId = w[12] & 0xFFFFFFu;
        if (type == NODE_TRIANGLE0)
        {
            put(Name{i, p}, "->", Label{shapeId, w[13]}, ";\n");
            put(Label{shapeId, w[13]}, "[shape = triangle]\n");
        }
        else
        {
            put(Name{i, p}, "->", Label{shapeId, w[14]}, "->", Label{shapeId, w[13]}, ";\n");
            put(Label{shapeId, w[14]}, "[shape = triangle];\n");
            put(Label{shapeId, w[13]}, "[shape = triangle];\n");
        }
    }
    graph << "}";
    log.print(Tarnel::LOG_DEBUG, "BVH-4 Digraph saved to files %s, %s\n", graphName.c_str(), dataName.c_str());
}

// The members are defined in this source file, so other sources can link only against the
// instantiation made here; another input type needs its own line.
template class Bvh4<FatBVH>;
} // namespace TarnelNext
