#pragma once

// TarnelNext::CurveBVH: the binary BVH over the segments of a curve shape.
// Each segment is bounded by the union of the boxes of the eight cone
// frustums the curve kernels intersect (the segment cut at t = k / 8, the
// radius linear in t); the tree is the engine's binary FatBVH over one
// 16-byte leaf per segment whose first word is the segment index.
#include "Core/Utils/CurveUtils/CurveBVHBuffer.h"

#include <Base/Array.h>
#include <Math/Aabb.h>

#include <cstdint>

namespace TarnelNext
{
using Tarnel::Aabb;
struct Curve;
class FatBVH;

class CurveBVH : public CurveBVHBuffer
{
public:
    // Segments cut into this many frustum pieces for the boxes, and the
    // bounding cylinder sampled at as many parameters less one.
    static constexpr int kPieces = 8;

    // Builds the boxes and the tree over the records (not owned; they must
    // outlive this tree). When the tree cannot be built (no records, too
    // many, or no memory) there is no tree: bytes() is 0.
    explicit CurveBVH(const Tarnel::Array<Curve>* curves);
    ~CurveBVH() override;
    CurveBVH(const CurveBVH&) = delete;
    CurveBVH& operator=(const CurveBVH&) = delete;

    // Fills m_cyR of every record: the radius of a cylinder around the axis
    // from the first to the last control point that holds the swept segment.
    static void calculateBoundingCylinder(Curve* curves, uint32_t count);
    // The box of one segment (union of its eight frustum boxes); the w
    // lanes are 0.
    static Aabb segmentBox(const Curve& curve);

    const void* data() const override;
    uint32_t bytes() const override;
    // The tree's root word: 0 for an interior root; a tree of one segment is
    // a lone leaf record, named with BVH_LEAF_FLAG.
    uint32_t startNode() const override;

    const FatBVH* getTree() const { return m_bvh; }
    FatBVH* getTree() { return m_bvh; }
    const Tarnel::Array<Aabb>& getAabbs() const { return m_aabbs; }
    const Aabb& getTotalAabb() const { return m_totalAabb; }
    const Tarnel::Array<Curve>* getCurves() const { return m_curves; }

private:
    const Tarnel::Array<Curve>* m_curves;
    Tarnel::Array<Aabb> m_aabbs;
    // Holds one reference.
    FatBVH* m_bvh = nullptr;
    Aabb m_totalAabb;
};
} // namespace TarnelNext
