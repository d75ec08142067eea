#pragma once

// TarnelNext::CurveRayCast: the curve set of the CPU curve integrator and its
// BVH, both made once when the caster is constructed.
//
// A curve is a cubic Bezier strand whose radius runs linearly from r0 at p0
// to r1 at p3. Rays meet it as eight cone segments between the strand's
// points at u = s/8, after a cheap cull of the ray's line against the
// chord's line by the curve's bound radius. The BVH is a binary tree of
// CurveBvhNode records (node 0 is the root) over curve indices that the
// build reorders so that every leaf covers one contiguous run; an inner node
// keeps both children's boxes, so a traversal tests both before it visits
// either.
#include "Common/VectorTypes.h"
#include "Core/KernelTypes.h"

#include <Base/Array.h>

#include <cstdint>
#include <functional>

namespace TarnelNext
{
// One node of the curve BVH: kind 0 inner (two children with their boxes),
// kind 1 leaf (a run [first, end) of the index list). The leaf's two words
// lie where an inner node keeps child 0's index and the first float of its
// box.
struct CurveBvhNode
{
    static constexpr uint32_t kInner = 0;
    static constexpr uint32_t kLeaf = 1;

    uint32_t m_kind;
    union
    {
        struct
        {
            uint32_t m_child0;
            float m_box0[6]; // min x, y, z, max x, y, z
            uint32_t m_child1;
            float m_box1[6];
        } m_inner;
        struct
        {
            uint32_t m_first;
            uint32_t m_end;
        } m_leaf;
    };

    bool isLeaf() const { return m_kind == kLeaf; }
};
static_assert(sizeof(CurveBvhNode) == 60, "a curve BVH node is 15 words");

class CurveRayCast
{
public:
    // Fills the curve list of the load step. The caster drops curves whose
    // control points or radii are not finite and makes the boxes itself.
    using Loader = std::function<void(Tarnel::Array<Curve>& curves)>;

    static constexpr int kSegments = 8;
    // The smallest range the splitter tries a binned split for.
    static constexpr int kMinBinnedCount = 8;

    // The nearest hit of one ray: t in fractions of the ray segment (1 is its
    // end), marker -1 until a curve is hit, then 0, and the unnormalised
    // surface normal (w = 0).
    struct Hit
    {
        float m_t = 1.f;
        int m_marker = -1;
        float4 m_normal{0.f, 0.f, 0.f, 0.f};
    };

    // A child waiting on the traversal stack, with its box's entry distance.
    struct TraversalEntry
    {
        uint32_t m_node;
        float m_entry;
    };

    // The load step adds no curves: the caster is empty.
    CurveRayCast();
    // The load step runs load (when set) to fill the curve list.
    explicit CurveRayCast(const Loader& load);
    CurveRayCast(const CurveRayCast&) = delete;
    CurveRayCast& operator=(const CurveRayCast&) = delete;

    // The nearest hit of the segment from + d * [0, hit.m_t] among all
    // curves. stack has room for getStackSize() entries.
    void intersect(const float4& from, const float4& d, Hit& hit, TraversalEntry* stack) const;
    // The test of curve k (the cull, then its eight segments, all of them).
    void intersectCurve(uint32_t k, const float4& from, const float4& d, Hit& hit) const;
    // The cone from p0 (radius ra) to p1 (radius rb) against the ray; an
    // accepted hit (0 <= t <= hit.m_t, within the segment) replaces hit.
    static void intersectSegment(const float4& from, const float4& d, const float4& p0, const float4& p1, float ra,
                                 float rb, Hit& hit);

    // The strand point at u (de Casteljau, w = 0) and its radius.
    static float4 evalBezier(const Curve& curve, float u);
    static float radiusAt(const Curve& curve, float u);
    // The largest distance of the strand's cone segments from the chord's
    // line, radii included.
    static float boundRadius(const Curve& curve);
    // The control points' box grown by the larger radius: it holds the
    // whole strand with its radius.
    static Aabb curveBox(const Curve& curve);

    const Tarnel::Array<Curve>& getCurves() const { return m_curves; }
    const Tarnel::Array<Aabb>& getBoxes() const { return m_boxes; }
    const Tarnel::Array<float>& getBounds() const { return m_bounds; }
    // The nodes in use (node 0 is the root); empty without curves. The array
    // has room for the 2n - 1 nodes a tree over n curves can need.
    const Tarnel::Array<CurveBvhNode>& getNodes() const { return m_nodes; }
    const Tarnel::Array<unsigned int>& getIndices() const { return m_indices; }
    // Entries a traversal stack needs: the tree's depth, at least 1.
    uint32_t getStackSize() const { return m_maxDepth + 1; }

private:
    void load(const Loader* load);
    void build();
    void testLeaf(const CurveBvhNode& leaf, const float4& from, const float4& d, Hit& hit) const;

    Tarnel::Array<Curve> m_curves;
    Tarnel::Array<Aabb> m_boxes;
    Tarnel::Array<float> m_bounds;
    Tarnel::Array<CurveBvhNode> m_nodes;
    Tarnel::Array<unsigned int> m_indices;
    uint32_t m_maxDepth = 0;
};
} // namespace TarnelNext
