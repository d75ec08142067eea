/*
 * Gathers one leaf per emitting face side or non-shape light, builds the tree from them and fills
 * the two tables that lead from a light's uid and face to a bit trail. A first walk over the
 * lights bounds the number of leaves; a second creates them while a running slot counter gives
 * each light its span. Bounds and power come next, then the build, then the trails, which need the
 * finished nodes and offsets. The tree is stored as the last step, once both tables are filled.
 */
#include "Integrator/IntegratorCpu/LightSamplerTree.h"

#include "Common/LogWriter.h"
#include "Core/ShapeBase.h"
#include "Material/MaterialSystem.h"

#include <cstring>
#include <new>
#include <vector>

namespace TarnelNext
{
namespace
{
bool treeEmits(const void* material) { return material && MaterialSystem::findEmission(material) != nullptr; }

// Zeroes entries [from, to) that a resize brought in.
template <typename T>
void treeClearTail(Tarnel::Array<T>& a, uint64_t from)
{
    if (a.getSize() > from) std::memset(static_cast<void*>(a.getPtr() + from), 0, (a.getSize() - from) * sizeof(T));
}
} // namespace

void extractBittrail(const LightBvh* bvh, int nodeIndex, const Tarnel::Array<int>& lightOffsets,
                     Tarnel::Array<uint32_t>& bittrails)
{
    if (!bvh || nodeIndex < 0 || uint64_t(nodeIndex) >= bvh->getNodes().getSize()) return;
    // Depth first, children in order 0, 1, without recursion.
    std::vector<uint32_t> stack{uint32_t(nodeIndex)};
    while (!stack.empty())
    {
        const LightBvh::Node& n = bvh->getNodes()[stack.back()];
        stack.pop_back();
        if (n.isLeaf())
        {
            const uint32_t uid = n.m_u.m_leafData.m_xformUID;
            if (uid >= lightOffsets.getSize()) continue;
            const uint64_t slot = uint64_t(int64_t(lightOffsets[uid])) + n.m_faceIdx;
            if (slot < bittrails.getSize()) bittrails[slot] = n.m_bittrail;
            continue;
        }
        // The stack is last in, first out, so child 1 is pushed before child 0.
        stack.push_back(n.getChild(1));
        stack.push_back(n.getChild(0));
    }
}

void LightSamplerTree::set(const TransformNode* const* lights, int count)
{
    if (!lights || count <= 0) return;
    try
    {
        // An upper bound, used only to reserve storage: it counts faces that don't emit as well.
        uint64_t slots = 0;
        for (int i = 0; i < count; ++i)
        {
            const TransformNode* node = lights[i];
            if (!node) continue;
            if (node->getType() != Tarnel::NODE_SHAPE)
                slots += 1;
            else if (const auto* shape = dynamic_cast<const ShapeBase*>(node))
                slots += uint64_t(std::max(shape->getNElements(), 0)) *
                         (MaterialSystem::hasEmissiveBackSide(shape->getMaterial(0)) ? 2 : 1);
        }
        std::vector<LightBvh::LeafInputs> leaves;
        leaves.reserve(slots);

        const TransformNode* last = lights[count - 1];
        // The last light must have the highest uid. The two extra entries make room for index uid
        // itself and for the span end at uid + 1: a last uid of 7 gives 9 entries, 0 to 8.
        const uint64_t offsetCount = uint64_t(last ? last->getXformId() : 0u) + 2;
        const uint64_t before = m_lightOffsets.getSize();
        if (!m_lightOffsets.setSize(offsetCount)) throw std::bad_alloc();
        treeClearTail(m_lightOffsets, before);

        int64_t g = 0;
        for (int i = 0; i < count; ++i)
        {
            const TransformNode* node = lights[i];
            if (!node) continue;
            const uint32_t uid = node->getXformId();
            if (uint64_t(uid) + 1 >= offsetCount) continue; // not in uid order
            if (node->getType() != Tarnel::NODE_SHAPE)
            {
                LightBvh::LeafInputs leaf;
                leaf.m_node = node;
                leaves.push_back(leaf);
                m_lightOffsets[uid] = int(g);
                g += 1;
                continue;
            }
            const auto* shape = dynamic_cast<const ShapeBase*>(node);
            if (!shape)
            {
                LogWriter::getInstance().print(LOG_ERROR, "Light BVH building, light[uid=%u] is ignored\n", uid);
                continue;
            }
            const int faces = std::max(shape->getNElements(), 0);
            for (int f = 0; f < faces; ++f)
                if (treeEmits(shape->getMaterial(f)))
                {
                    LightBvh::LeafInputs leaf;
                    leaf.m_node = node;
                    leaf.m_faceIdx = uint32_t(f);
                    leaves.push_back(leaf);
                }
            // The span covers faces that don't emit too, so offset plus face index finds a slot
            // directly: with 4 faces starting at slot 10, face 2 has slot 12 and the next light
            // starts at 14.
            int64_t span = faces;
            if (MaterialSystem::hasEmissiveBackSide(shape->getMaterial(0)))
            {
                // Back sides are numbered after all the front sides, so with 4 faces the back of
                // face 3 is 7. The material of face 0 decides for the whole shape whether they are
                // added.
                for (int f = faces - 1; f >= 0; --f)
                    if (treeEmits(shape->getMaterial(f)))
                    {
                        LightBvh::LeafInputs leaf;
                        leaf.m_node = node;
                        leaf.m_faceIdx = uint32_t(faces + f);
                        leaves.push_back(leaf);
                    }
                span = 2 * int64_t(faces);
            }
            m_lightOffsets[uid] = int(g);
            g += span;
            m_lightOffsets[uint64_t(uid) + 1] = int(g);
        }
        if (leaves.empty()) return;
        // Thrown as a failed allocation to share the path below, which logs and leaves no tree.
        if (g > INT32_MAX) throw std::bad_alloc(); // slots are 32-bit signed in the offset table

        LogWriter::getInstance().print(LOG_LIGHT, "  %8llu light leaf nodes in LightBvh\n",
                                       static_cast<unsigned long long>(leaves.size()));
        auto bvh = std::make_unique<LightBvh>();
        // Until here a leaf holds only its node and face; initLeaves fills in the bounds, power
        // and axis before the build reads the leaves.
        bvh->initLeaves(m_estimator, leaves.data(), leaves.size());
        if (!bvh->build(leaves.data(), leaves.size())) throw std::bad_alloc();
        LightBvh::ConeInfo cone;
        bvh->computePower(0, cone);

        const uint64_t trailsBefore = m_bittrails.getSize();
        if (!m_bittrails.setSize(uint64_t(g))) throw std::bad_alloc();
        treeClearTail(m_bittrails, trailsBefore);
        extractBittrail(bvh.get(), 0, m_lightOffsets, m_bittrails);
        m_bvh = std::move(bvh);
    }
    catch (const std::bad_alloc&)
    {
        // The tables may already be resized or partly filled by now; a null tree is what marks the
        // failure.
        m_bvh.reset();
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
    }
}
} // namespace TarnelNext
