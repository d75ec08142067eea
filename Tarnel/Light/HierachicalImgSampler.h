#pragma once

// Importance sampling of a latitude-longitude environment image: a binary
// tree over the texels, built by halving rectangles, whose inner nodes hold
// the probabilities of their two halves. A texel position is drawn by
// descending with one number and placing two more inside the leaf reached;
// the density of a position is found by descending by position. Texel
// weights are luminance times the sine of the row's polar angle, so drawing
// by weight draws directions by radiance over the sphere.
//
// The node array is uploaded to the device unchanged; its layout is the
// device's HiNode.
#include "Base/Allocator.h"
#include "Base/Array.h"
#include "Base/Thread/Job.h"
#include "Math/VectorTypes.h"

#include <cstdint>

namespace Tarnel
{
class StreamBase;
class TextureBase;
class ThreadPool;

class HierachicalImgSampler
{
public:
    TN_DECLARE_ALLOCATOR(HierachicalImgSampler)

    struct Node
    {
        // Children's indices; m_child[0] = 0 marks a leaf (no child is the root).
        uint32_t m_child[2];
        // Inner node: probability of each child's subtree over the whole
        // image. Leaf: [0] = the raw weight sum of its texels.
        float m_values[2];
        // Texel rectangles of the children; a leaf keeps its own in [0] and
        // a zero size in [1].
        uint16_t m_ox[2];
        uint16_t m_oy[2];
        uint16_t m_nx[2];
        uint16_t m_ny[2];

        bool isLeaf() const { return m_child[0] == 0; }
    };
    static_assert(sizeof(Node) == 32);

    struct Rect
    {
        int x, y, w, h;
    };

    // A texel position drawn from the tree.
    struct Sample
    {
        float2 uv;      // in [0, 1)^2
        float density;  // with respect to area on the unit square
        int visits;     // nodes visited by the descent
    };

    // Leaves hold at most this many texels, unless they lie at kMaxDepth.
    static constexpr int kMaxLeafTexels = 4;
    static constexpr int kMaxDepth = 21;
    // Node capacity reserved before a build, so that the build rarely grows.
    static constexpr uint64_t kReservedNodes = 1048576;
    // Texel coordinates are stored in 16 bits.
    static constexpr int kMaxSize = 0xFFFF;

    HierachicalImgSampler() = default;

    // Builds the tree over the texture's level 0 and returns the mean texel
    // (red, green, blue) and mean weight (w). The leaf sums run on the pool's
    // threads, or on the calling thread without a pool. An image wider or
    // taller than 65535 texels fails with engine error 4; an empty image
    // leaves the sampler empty and returns 0.
    float4 build(const TextureBase* texture, ThreadPool* pool);

    // The recursive split of node index over rect (sum and texture are
    // passed along unused).
    void build(unsigned index, Array<Node>& nodes, Rect rect, int level, float& sum, const TextureBase* texture);
    // Stores the normalised subtree probabilities below node index and
    // returns the normalised weight of its subtree.
    float computeValues(unsigned index, Array<Node>& nodes, float factor, const TextureBase* texture);

    // Draws a position: xi0 picks the leaf, xi1 and xi2 place the point
    // inside it (xi1 along the width, xi2 along the height).
    Sample draw(float xi0, float xi1, float xi2) const;
    // Density at (u, v) in [0, 1]^2, with respect to area.
    float density(float u, float v) const;

    bool isEmpty() const { return m_nodes.isEmpty(); }
    const Array<Node>& getNodes() const { return m_nodes; }
    int2 getResolution() const { return m_res; }

    // Width, height, node count, nodes.
    void serialize(StreamBase& stream) const;

    // Sums the texels of a range of leaves: each leaf's (red, green, blue,
    // weight) into its slot of the result array, and its weight sum into
    // the leaf.
    class ComputeSumJob : public JobBase
    {
    public:
        ComputeSumJob(Node* const* leaves, uint64_t begin, uint64_t end, const TextureBase* texture,
                      const float* rowSines, float4* results)
            : m_leaves(leaves), m_begin(begin), m_end(end), m_texture(texture), m_rowSines(rowSines),
              m_results(results)
        {
        }
        void run() override;

    private:
        Node* const* m_leaves;
        uint64_t m_begin;
        uint64_t m_end;
        const TextureBase* m_texture;
        const float* m_rowSines;
        float4* m_results;
    };

private:
    Array<Node> m_nodes;
    int2 m_res = {0, 0};
};
} // namespace Tarnel
