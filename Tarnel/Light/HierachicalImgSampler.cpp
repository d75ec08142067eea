/*
 * Builds a binary tree over an image in three passes, then descends it to draw positions or to
 * find their density. The first pass splits rectangles and lays out the nodes, the second sums
 * texel weights into the leaves, and the third carries those sums upwards as probabilities. The
 * order is fixed, because the second pass holds pointers into the node array, which must not grow
 * any more. Drawing and density lookups start at node 0 without a check, so they need a non-empty
 * tree.
 */
#include "Light/HierachicalImgSampler.h"

#include "Base/Error.h"
#include "Base/Thread/ThreadPool.h"
#include "Color/ColorUtils.h"
#include "Serialization/StreamBase.h"
#include "Texture/Texture.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Tarnel
{
namespace
{
constexpr float kPi = 3.1415927f;

// A new node is zeroed and therefore counts as a leaf until its first child is linked. Failed
// growth becomes an exception, so the recursion needs no error path.
void appendNode(Array<HierachicalImgSampler::Node>& nodes)
{
    if (!nodes.pushBack(HierachicalImgSampler::Node{}))
        throw std::bad_alloc();
}

// The pointers refer to the array's own elements and dangle once it grows, so this runs after the
// last append.
void collectLeaves(Array<HierachicalImgSampler::Node>& nodes, std::vector<HierachicalImgSampler::Node*>& leaves)
{
    leaves.clear();
    for (HierachicalImgSampler::Node& n : nodes)
        if (n.isLeaf())
            leaves.push_back(&n);
}
} // namespace

// A job writes just the leaves and result slots of its own range [begin, end), so jobs over
// disjoint ranges need no lock.
void HierachicalImgSampler::ComputeSumJob::run()
{
    // A resident float4 texture is read in place; any other through get().
    const auto* f4 = dynamic_cast<const Texture2DFloat4*>(m_texture);
    const float4* texels = f4 && !f4->isSwappedOut() ? f4->m_texels.getPtr() : nullptr;
    const int2 size = m_texture->m_res;
    for (uint64_t i = m_begin; i < m_end; ++i)
    {
        Node& leaf = *m_leaves[i];
        float4 sum = {0.f, 0.f, 0.f, 0.f};
        const int x0 = leaf.m_ox[0], y0 = leaf.m_oy[0];
        for (int y = y0; y < y0 + leaf.m_ny[0]; ++y)
        {
            const float s = m_rowSines[y];
            for (int x = x0; x < x0 + leaf.m_nx[0]; ++x)
            {
                const float4 c = texels ? texels[Texture2DFloat4::getIdx(x, y, size)] : m_texture->get(x, y, 0);
                sum.x += c.x;
                sum.y += c.y;
                sum.z += c.z;
                // Only the weight takes the sine; the colour sums stay plain so that build can
                // return an unweighted mean colour.
                sum.w += ColorUtils::rgb2luminance(c) * s;
            }
        }
        m_results[i] = sum;
        leaf.m_values[0] = sum.w;
    }
}

float4 HierachicalImgSampler::build(const TextureBase* texture, ThreadPool* pool)
{
    const int W = texture->m_res.x, H = texture->m_res.y;
    TN_ASSERT(W <= kMaxSize && H <= kMaxSize, "image too large for the importance map", 4);
    m_nodes.clear();
    // The resolution is set again only at the end, so an empty image leaves both the nodes and the
    // size cleared.
    m_res = {0, 0};
    if (W <= 0 || H <= 0)
        return {0.f, 0.f, 0.f, 0.f};

    // setSize serves to obtain capacity here; the clear that follows drops the elements again so
    // that the root lands at index 0.
    if (m_nodes.getCapacity() < kReservedNodes &&
        !m_nodes.setSize(std::max(m_nodes.getCapacity() * 2, kReservedNodes), false))
        throw std::bad_alloc();
    m_nodes.clear();
    appendNode(m_nodes);
    float unused = 0.f;
    build(0, m_nodes, Rect{0, 0, W, H}, 0, unused, texture);

    // Texel weights share one sine per row.
    std::vector<float> rowSines(static_cast<size_t>(H));
    // The sine is taken at the row's centre: with H = 4, row 0 gets sin(pi/8), about 0.38, and row
    // 1 gets sin(3 pi/8), about 0.92.
    for (int y = 0; y < H; ++y)
        rowSines[static_cast<size_t>(y)] = std::sin(kPi * (static_cast<float>(y) + 0.5f) / static_cast<float>(H));

    std::vector<Node*> leaves;
    collectLeaves(m_nodes, leaves);
    const uint64_t L = leaves.size();
    std::vector<float4> sums(L);
    if (pool)
    {
        const uint64_t n = static_cast<uint64_t>(std::max(1, pool->getNumThreads()));
        // Rounded up so that n chunks cover all leaves: 10 leaves on 4 threads give chunks of 3,
        // 3, 3 and 1. With fewer leaves than threads the loop stops early.
        const uint64_t chunk = (L + n - 1) / n;
        for (uint64_t k = 0; k < n && k * chunk < L; ++k)
            pool->pushBack(new ComputeSumJob(leaves.data(), k * chunk, std::min(L, (k + 1) * chunk), texture,
                                             rowSines.data(), sums.data()));
        pool->start();
        // The jobs point into leaves, rowSines and sums, which are locals of this call, and the
        // totals below need their results.
        pool->waitForCompletion();
    }
    else
        ComputeSumJob(leaves.data(), 0, L, texture, rowSines.data(), sums.data()).run();

    float4 total = {0.f, 0.f, 0.f, 0.f};
    // Adding per leaf in array order makes the total independent of how the leaves were shared
    // among threads.
    for (const float4& s : sums)
        total += s;
    // An image of zero total weight gets zero probabilities instead of a division by zero.
    const float factor = total.w != 0.f ? 1.f / total.w : 0.f;
    computeValues(0, m_nodes, factor, texture);
    m_res = {W, H};
    return total / (static_cast<float>(W) * static_cast<float>(H));
}

void HierachicalImgSampler::build(unsigned index, Array<Node>& nodes, Rect rect, int level, float& sum,
                                  const TextureBase* texture)
{
    // A rectangle that is split has at least 5 texels, so its longer side is at least 3 and
    // neither half can be empty.
    if (rect.w * rect.h <= kMaxLeafTexels || level >= kMaxDepth)
    {
        Node& leaf = nodes[index];
        leaf.m_child[0] = leaf.m_child[1] = 0;
        leaf.m_values[0] = leaf.m_values[1] = 0.f;
        leaf.m_ox[0] = static_cast<uint16_t>(rect.x);
        leaf.m_oy[0] = static_cast<uint16_t>(rect.y);
        leaf.m_nx[0] = static_cast<uint16_t>(rect.w);
        leaf.m_ny[0] = static_cast<uint16_t>(rect.h);
        leaf.m_ox[1] = leaf.m_oy[1] = leaf.m_nx[1] = leaf.m_ny[1] = 0;
        return;
    }
    Rect child[2];
    // The longer side is halved, the height on a tie, and the second half takes the odd texel: 5 x
    // 2 becomes 2 x 2 and 3 x 2.
    if (rect.h < rect.w)
    {
        const int half = rect.w / 2;
        child[0] = {rect.x, rect.y, half, rect.h};
        child[1] = {rect.x + half, rect.y, rect.w - half, rect.h};
    }
    else
    {
        const int half = rect.h / 2;
        child[0] = {rect.x, rect.y, rect.w, half};
        child[1] = {rect.x, rect.y + half, rect.w, rect.h - half};
    }
    for (int k = 0; k < 2; ++k)
    {
        // The size before the append is the new node's index. It is at least 1 because the root
        // exists, which leaves 0 free as the leaf mark. The first child's whole subtree is stored
        // before the second child.
        const unsigned c = static_cast<unsigned>(nodes.getSize());
        appendNode(nodes); // may move the array: index, not reference, to the parent
        Node& parent = nodes[index];
        parent.m_child[k] = c;
        parent.m_ox[k] = static_cast<uint16_t>(child[k].x);
        parent.m_oy[k] = static_cast<uint16_t>(child[k].y);
        parent.m_nx[k] = static_cast<uint16_t>(child[k].w);
        parent.m_ny[k] = static_cast<uint16_t>(child[k].h);
        build(c, nodes, child[k], level + 1, sum, texture);
    }
}

// Children are finished before their parent. Leaves keep their raw sum and only return the scaled
// one: two leaves of 1 and 3 under the root give factor 0.25 and root values 0.25 and 0.75.
float HierachicalImgSampler::computeValues(unsigned index, Array<Node>& nodes, float factor,
                                           const TextureBase* texture)
{
    if (nodes[index].isLeaf())
        return nodes[index].m_values[0] * factor;
    const float a = computeValues(nodes[index].m_child[0], nodes, factor, texture);
    const float b = computeValues(nodes[index].m_child[1], nodes, factor, texture);
    nodes[index].m_values[0] = a;
    nodes[index].m_values[1] = b;
    return a + b;
}

HierachicalImgSampler::Sample HierachicalImgSampler::draw(float xi0, float xi1, float xi2) const
{
    const Node* nodes = m_nodes.getPtr();
    unsigned i = 0;
    // a is the probability of everything passed over so far. Node values refer to the whole image,
    // so xi0 needs no rescaling: at a root of 0.25 and 0.75, xi0 = 0.5 goes to the second child
    // with a = 0.25, and there a first value of 0.3 is taken because 0.5 < 0.55.
    float a = 0.f;
    float p = 1.f;
    int visits = 1;
    while (!nodes[i].isLeaf())
    {
        const Node& n = nodes[i];
        if (xi0 < a + n.m_values[0])
        {
            p = n.m_values[0];
            i = n.m_child[0];
        }
        else
        {
            a += n.m_values[0];
            p = n.m_values[1];
            i = n.m_child[1];
        }
        ++visits;
    }
    const Node& leaf = nodes[i];
    const float W = static_cast<float>(m_res.x), H = static_cast<float>(m_res.y);
    const float nx = leaf.m_nx[0], ny = leaf.m_ny[0];
    Sample s;
    // The leaf's probability is spread evenly over its texels: 0.3 on 4 texels of a 64-texel image
    // gives 0.3 / 4 * 64 = 4.8. A root that is itself a leaf gives 1.
    s.density = p / (nx * ny) * (W * H);
    s.uv = {(xi1 * nx + leaf.m_ox[0]) / W, (xi2 * ny + leaf.m_oy[0]) / H};
    s.visits = visits;
    return s;
}

float HierachicalImgSampler::density(float u, float v) const
{
    const Node* nodes = m_nodes.getPtr();
    const float x = u * static_cast<float>(m_res.x), y = v * static_cast<float>(m_res.y);
    unsigned i = 0;
    float p = 1.f;
    while (!nodes[i].isLeaf())
    {
        const Node& n = nodes[i];
        // The upper edges are exclusive and whatever lies outside the first child goes to the
        // second untested, so u = 1 or v = 1 still reaches a leaf.
        const bool inFirst = n.m_ox[0] <= x && x < n.m_ox[0] + n.m_nx[0] && n.m_oy[0] <= y &&
                             y < n.m_oy[0] + n.m_ny[0];
        p = n.m_values[inFirst ? 0 : 1];
        i = n.m_child[inFirst ? 0 : 1];
    }
    const Node& leaf = nodes[i];
    // This is the same quotient as in draw, so both agree on a position in the same leaf up to
    // rounding.
    return static_cast<float>(m_res.x) * static_cast<float>(m_res.y) *
           (1.f / (static_cast<float>(leaf.m_nx[0]) * static_cast<float>(leaf.m_ny[0]))) * p;
}

void HierachicalImgSampler::serialize(StreamBase& stream) const
{
    const int32_t count = static_cast<int32_t>(m_nodes.getSize());
    stream.write(&m_res, sizeof(m_res));
    stream.write(&count, sizeof(count));
    // Nodes are written as raw 32-byte records, and an empty sampler writes just its size and a
    // zero count.
    if (count)
        stream.write(m_nodes.getPtr(), static_cast<uint64_t>(count) * sizeof(Node));
}
} // namespace Tarnel
