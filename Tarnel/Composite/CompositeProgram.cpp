// Flattening a composite tree: the resource walk, the program builder and the
// stack-depth check that keeps programs within the evaluator's stack.
#include "ClKernels/CompEval.h"
#include "Composite/CompositorImpl.h"

#include <Base/Error.h>
#include <Base/LogWriter.h>

#include <unordered_set>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr uint32_t kNull = 0xFFFFFFFFu;

template <typename T>
int32_t indexOf(const Array<T>& list, T item)
{
    for (uint64_t i = 0; i < list.getSize(); ++i)
        if (list[i] == item) return static_cast<int32_t>(i);
    return -1;
}

template <typename T>
void addOnce(Array<T>& list, T item)
{
    if (indexOf(list, item) < 0) TN_ASSERT(list.pushBack(item), "host memory allocation failed", 1);
}

bool isConstantType(const CompositeNodeBase* node) { return node->getNodeType() > CNODE_FRAMEBUFFER; }

// A node on its way into the program: its two words and the next slot to look at.
struct Frame
{
    const CompositeNodeBase* m_node;
    int m_next;      // next slot
    int m_count;     // slots taking part
    int m_field;     // the parent's slot that receives this node's index
    uint4 m_a, m_b;

    void set(int slot, uint32_t value) { (slot < 3 ? m_a[slot + 1] : m_b[slot - 2]) = value; }
};

// Field of a pointer slot: the index of the frame buffer or table it holds.
uint32_t pointerField(const CompositeNodeBase* node, const CompResources& res)
{
    const void* object = node->getPointer(0);
    if (!object) return kNull;
    int32_t index = -1;
    if (node->getNodeType() == CNODE_FRAMEBUFFER)
    {
        index = indexOf(res.m_frameBuffers, static_cast<FrameBufferBase*>(const_cast<void*>(object)));
        if (index < 0) LogWriter::getInstance().print(LOG_ERROR, "Texture not found\n");
    }
    else if (node->getNodeType() == CNODE_LUT)
    {
        index = indexOf(res.m_luts, static_cast<const Lut*>(object));
        if (index < 0) LogWriter::getInstance().print(LOG_ERROR, "Lut not found\n");
    }
    return static_cast<uint32_t>(index);
}

Frame openFrame(const CompositeNodeBase* node, int parentField)
{
    const int type = node->getNodeType();
    Frame f{node, 0, node->getNConnections(), parentField, {uint32_t(type), kNull, kNull, kNull},
            {kNull, kNull, kNull, kNull}};
    if (f.m_count > CompositeNodeBase::kNumSlots) f.m_count = CompositeNodeBase::kNumSlots;
    if (f.m_count < 0) f.m_count = 0;
    if (isConstantType(node))
    {
        // Colour in y, z, w; a constant's alpha as binary16 in the upper half of x.
        for (int s = 0; s < f.m_count && s < 3; ++s) f.m_a[s + 1] = node->getLow32(s);
        if (type == CNODE_CONSTANT)
        {
            float alpha;
            const uint32_t bits = node->getLow32(3);
            std::memcpy(&alpha, &bits, sizeof alpha);
            f.m_a.x = uint32_t(CNODE_CONSTANT) | uint32_t(half(alpha).bits()) << 16;
        }
        f.m_next = f.m_count;
    }
    return f;
}
} // namespace

void CompositorImpl::gatherResources(const CompositeNodeBase* root, CompResources& out)
{
    if (!root) return;
    std::vector<const CompositeNodeBase*> stack{root};
    std::unordered_set<const CompositeNodeBase*> seen{root};
    while (!stack.empty())
    {
        const CompositeNodeBase* node = stack.back();
        stack.pop_back();
        if (isConstantType(node)) continue;
        const int n = node->getNConnections();
        for (int s = 0; s < n && s < CompositeNodeBase::kNumSlots; ++s)
        {
            if (node->m_slots[s] == 0) continue;
            if (node->isPointer(s))
            {
                if (node->getNodeType() == CNODE_FRAMEBUFFER)
                    addOnce(out.m_frameBuffers, static_cast<FrameBufferBase*>(const_cast<void*>(node->getPointer(0))));
                else if (node->getNodeType() == CNODE_LUT)
                    addOnce(out.m_luts, static_cast<const Lut*>(node->getPointer(0)));
            }
            else if (node->connectable(s))
            {
                const CompositeNodeBase* child = node->getChild(s);
                if (seen.insert(child).second) stack.push_back(child);
            }
        }
    }
}

int32_t CompositorImpl::processChild(const CompositeNodeBase* node, Array<uint4>& program, const CompResources& res)
{
    if (!node) return -1;
    // Depth first without recursion, so that long chains cannot exhaust the
    // thread's stack; the nodes on the current path find cycles.
    std::vector<Frame> path{openFrame(node, -1)};
    std::unordered_set<const CompositeNodeBase*> onPath{node};
    int32_t rootIndex = -1;
    while (!path.empty())
    {
        Frame& f = path.back();
        if (f.m_next < f.m_count)
        {
            const int s = f.m_next++;
            const CompositeNodeBase* n = f.m_node;
            if (n->connectable(s))
            {
                // Only inputs the evaluator reads are emitted; a child bound
                // to any other slot would leave a stray value on its stack.
                const CompositeNodeBase* child = n->getChild(s);
                if (!child || !(SharedImplementation::compChildFields(n->getNodeType()) >> s & 1u)) continue;
                TN_ASSERT(onPath.insert(child).second, "composite node cycle", kErrorInvalid);
                path.push_back(openFrame(child, s)); // f is not used past this point
            }
            else if (n->isPointer(s))
                f.set(s, s == 0 ? pointerField(n, res) : kNull);
            else
                f.set(s, n->getLow32(s));
            continue;
        }
        const bool twoWords = f.m_count > 3;
        TN_ASSERT(program.getSize() + (twoWords ? 2 : 1) <= kMaxProgramWords, "composite program too large",
                  kErrorInvalid);
        const int32_t index = static_cast<int32_t>(program.getSize());
        TN_ASSERT(program.pushBack(f.m_a), "host memory allocation failed", 1);
        if (twoWords) TN_ASSERT(program.pushBack(f.m_b), "host memory allocation failed", 1);
        const int field = f.m_field;
        onPath.erase(f.m_node);
        path.pop_back();
        if (path.empty())
            rootIndex = index;
        else
            path.back().set(field, static_cast<uint32_t>(index));
    }
    return rootIndex;
}

int CompositorImpl::stackDepth(const Array<uint4>& program, uint32_t rootIdx)
{
    int depth = 0, peak = 0;
    for (uint64_t i = 0; i <= rootIdx && i < program.getSize(); ++i)
    {
        const uint4 a = program[i];
        const int type = static_cast<int>(a.x & 0xFFFFu);
        uint32_t fields[6] = {a.y, a.z, a.w, kNull, kNull, kNull};
        if (SharedImplementation::compIsTwoWord(type) && i + 1 < program.getSize())
        {
            const uint4 b = program[++i];
            fields[3] = b.y;
            fields[4] = b.z;
            fields[5] = b.w;
        }
        const uint32_t children = SharedImplementation::compChildFields(type);
        for (int k = 0; k < 6; ++k)
            if ((children >> k & 1u) && fields[k] != kNull && depth > 0) --depth;
        if (SharedImplementation::compPushes(type)) ++depth;
        if (depth > peak) peak = depth;
    }
    return peak;
}
} // namespace Tarnel
