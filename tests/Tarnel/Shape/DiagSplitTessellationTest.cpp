#include "BoxTestSupport.h"

#include "Shape/DiagSplit.h"
#include "Shape/OsdUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

using namespace Tarnel;
using namespace TarnelTest;

namespace
{
using Corners = DiagSplit::Corners;
using Counts = DiagSplit::Counts;

constexpr Corners kTessWholeFace = {float2{0, 0}, float2{1, 0}, float2{0, 1}, float2{1, 1}};
constexpr float kTessDiscArea = std::numbers::pi_v<float> / 4.f; // edge of length 1

// One quad tagged as a hole: it has no patch, so it evaluates bilinearly and
// its corners are exactly the given vertices (V0 at (0,0), V1 (1,0), V2
// (1,1), V3 (0,1)).
void tessHoleQuad(PolygonMesh& m, float4 v0, float4 v1, float4 v2, float4 v3)
{
    addVertices(m, {v0, v1, v2, v3});
    m.m_faces.pushBack(makeFace({0, 1, 2, 3}));
    m.m_holeIndices.pushBack(0);
}

void tessUnitHoleQuad(PolygonMesh& m)
{
    tessHoleQuad(m, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0});
}

// Density factor 4 leaves the disc area unscaled.
DiagSplit::Parameters tessParams(float4 camera, float pixelArea, int factor = 4)
{
    DiagSplit::Parameters p(camera, pixelArea);
    p.m_subdivisionFactor = factor;
    return p;
}

// A unit cube of six outward quads with normals and uvs.
void tessCube(PolygonMesh& m) { makeUvBox(m, 1.f, true); }

// Twice the signed area of an element in parameter space (quads by the
// shoelace formula): positive when anticlockwise.
float tessSignedArea(const std::vector<float2>& p, const int4& e)
{
    const int n = e.w == -1 ? 3 : 4;
    float a = 0.f;
    for (int i = 0; i < n; ++i)
    {
        const float2& u = p[size_t(e[i])];
        const float2& v = p[size_t(e[(i + 1) % n])];
        a += u.x * v.y - v.x * u.y;
    }
    return a;
}

// Undirected and directed edge use of a polygon mesh's faces.
struct TessEdgeUse
{
    std::map<std::pair<int, int>, int> undirected;
    std::map<std::pair<int, int>, int> directed;
};

TessEdgeUse tessEdgeUse(const PolygonMesh& m)
{
    TessEdgeUse use;
    for (int f = 0; f < m.getNElements(); ++f)
    {
        const Face& face = m.m_faces[size_t(f)];
        const int n = face.getNCorners();
        for (int i = 0; i < n; ++i)
        {
            const int a = face.m_v[i], b = face.m_v[(i + 1) % n];
            ++use.directed[{a, b}];
            ++use.undirected[{std::min(a, b), std::max(a, b)}];
        }
    }
    return use;
}
} // namespace

// An edge's count from its eight samples, on an exact unit edge from (0,0,0)
// to (1,0,0): the camera straight on a sample, a zero-length edge, samples
// that agree, samples that disagree too much or little enough, the density
// factor, and counts too large for an int.
TEST(DiagSplitTessellationTest, EdgeSegmentLevels)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    const Corners collapsed = {float2{0.5f, 0.5f}, float2{0.5f, 0.5f}, float2{0, 1}, float2{1, 1}};
    // Seen from (-2.5, 0, 0), k / d runs from k / 2.5 to k / 3.5, k the
    // square root of area over pixel area.
    const float4 side = {-2.5f, 0, 0, 0};
    const auto pixelAreaFor = [](float k) { return kTessDiscArea / (k * k); };
    struct Case
    {
        const char* name;
        Corners corners;
        float4 camera;
        float pixelArea;
        int factor;
        int expected;
    } cases[] = {
        {"camera on the first sample", kTessWholeFace, {0, 0, 0, 0}, 1e6f, 4, 0},
        {"zero length", collapsed, {3, 4, 5, 0}, 1e-6f, 4, 0},
        {"zero length at the camera", collapsed, {0.5f, 0.5f, 0, 0}, 1e-6f, 4, 0},
        {"all samples q = 64", kTessWholeFace, {0.5f, 0, 1000, 0}, kTessDiscArea / 64e6f, 4, 4},
        {"samples 8 and 4", kTessWholeFace, side, pixelAreaFor(17.5f), 4, -1},
        {"samples 4 and 2", kTessWholeFace, side, pixelAreaFor(8.75f), 4, 1},
        {"factor 6 doubles k", kTessWholeFace, side, pixelAreaFor(8.75f), 6, -1},
        {"factor 0 quarters k", kTessWholeFace, {0.5f, 0, 1000, 0}, kTessDiscArea / 64e6f, 0, 1},
        {"beyond 2^30", kTessWholeFace, {0.5f, 0, 1000, 0}, 1e-30f, 4, 1 << 29},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split.calcEdgeSegmentLevel(0, 0, c.corners, tessParams(c.camera, c.pixelArea, c.factor)),
                  c.expected);
    }
    // Edge 3 runs from corner 1 to corner 3: (1,0,0) to (1,1,0); the camera
    // on its second end is on the last sample.
    EXPECT_EQ(split.calcEdgeSegmentLevel(0, 3, kTessWholeFace, tessParams({1, 1, 0, 0}, 1e6f)), 0);
}

// Dicing a piece: point and element counts, the grid and rim order of the
// points, the winding of each block of elements, and full coverage of the
// piece without overlap.
TEST(DiagSplitTessellationTest, DiceTable)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    const auto params = tessParams({0.5f, 0.5f, 10, 0}, 1.f);
    struct Block
    {
        int count;
        bool quads;
        bool anticlockwise;
    };
    struct Case
    {
        Counts counts;
        size_t points;
        std::vector<Block> blocks;
    } cases[] = {
        {{1, 1, 1, 1}, 4, {{2, false, false}}},
        {{4, 1, 4, 1}, 10, {{8, false, true}}},
        {{1, 4, 1, 4}, 10, {{8, false, false}}},
        {{4, 4, 4, 4}, 25, {{4, true, true}, {6, false, true}, {6, false, false}, {6, false, false}, {6, false, true}}},
        {{2, 2, 2, 2}, 9, {{2, false, true}, {2, false, false}, {2, false, false}, {2, false, true}}},
        // Mixed counts: a 4 x 2 grid (three inner points, no inner quad);
        // the rims of counts 1 and 2 meet the inner row.
        {{4, 1, 2, 2}, 12, {{6, false, true}, {1, false, false}, {4, false, false}, {2, false, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.counts[0] << c.counts[1] << c.counts[2] << c.counts[3]);
        std::vector<float2> points;
        std::vector<int4> elements;
        split.dice(0, kTessWholeFace, c.counts, params, &points, &elements);
        ASSERT_EQ(points.size(), c.points);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(points[size_t(k)].x, kTessWholeFace[size_t(k)].x);
            EXPECT_EQ(points[size_t(k)].y, kTessWholeFace[size_t(k)].y);
        }
        std::set<std::pair<float, float>> distinct;
        for (const float2& p : points) distinct.insert({p.x, p.y});
        EXPECT_EQ(distinct.size(), points.size());

        size_t next = 0;
        float covered = 0.f;
        for (const Block& b : c.blocks)
            for (int i = 0; i < b.count; ++i, ++next)
            {
                ASSERT_LT(next, elements.size());
                const int4& e = elements[next];
                EXPECT_EQ(e.w != -1, b.quads) << "element " << next;
                for (int j = 0; j < (b.quads ? 4 : 3); ++j)
                    ASSERT_TRUE(e[j] >= 0 && size_t(e[j]) < points.size());
                const float a = tessSignedArea(points, e);
                EXPECT_EQ(a > 0.f, b.anticlockwise) << "element " << next;
                covered += std::fabs(a) * 0.5f;
            }
        EXPECT_EQ(next, elements.size());
        EXPECT_NEAR(covered, 1.f, 1e-5f);
    }
    // The (4, 4, 4, 4) grid: inner point (i, j) is 4 + (j - 1) * 3 + (i - 1),
    // the first rim row is edge 0's.
    std::vector<float2> points;
    std::vector<int4> elements;
    split.dice(0, kTessWholeFace, {4, 4, 4, 4}, params, &points, &elements);
    EXPECT_EQ(points[4 + 1 * 3 + 2].x, 0.75f);
    EXPECT_EQ(points[4 + 1 * 3 + 2].y, 0.5f);
    EXPECT_EQ(points[13].x, 0.25f);
    EXPECT_EQ(points[13].y, 0.f);
    EXPECT_EQ(elements[0].x, 4);
    EXPECT_EQ(elements[0].y, 5);
    EXPECT_EQ(elements[0].z, 8);
    EXPECT_EQ(elements[0].w, 7);

    // A piece inside the face: its points blend its own corners.
    points.clear();
    elements.clear();
    const Corners quarter = {float2{0.5f, 0}, float2{1, 0}, float2{0.5f, 0.5f}, float2{1, 0.5f}};
    split.dice(0, quarter, {2, 2, 2, 2}, params, &points, &elements);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[4].x, 0.75f);
    EXPECT_EQ(points[4].y, 0.25f);
    EXPECT_EQ(points[3].x, 1.f);
    EXPECT_EQ(points[3].y, 0.5f);
}

// The rim takes the shorter world-space diagonal, B's on a tie: a square
// ties, a quad whose V0-V2 diagonal is long advances A first.
TEST(DiagSplitTessellationTest, StitchTakesShorterDiagonal)
{
    struct Case
    {
        const char* name;
        float4 v2;
        std::vector<int4> expected;
    } cases[] = {
        {"square ties", {1, 1, 0, 0}, {{1, 0, 3, -1}, {3, 0, 2, -1}}},
        {"long V0-V2", {3, 1, 0, 0}, {{1, 0, 2, -1}, {1, 2, 3, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolygonMesh m;
        tessHoleQuad(m, {0, 0, 0, 0}, {1, 0, 0, 0}, c.v2, {0, 1, 0, 0});
        const DiagSplit split(&m);
        std::vector<float2> points;
        std::vector<int4> elements;
        split.dice(0, kTessWholeFace, {1, 1, 1, 1}, tessParams({0, 0, 5, 0}, 1.f), &points, &elements);
        ASSERT_EQ(elements.size(), c.expected.size());
        for (size_t i = 0; i < elements.size(); ++i)
            EXPECT_TRUE(elements[i] == c.expected[i]) << "triangle " << i;
    }
}

// Cutting one edge: at a segment boundary when its count is known (the
// midpoint for even counts, the first corner for a count of 1), at the
// midpoint with both halves measured when it is not.
TEST(DiagSplitTessellationTest, PartitionEdge)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    const auto far = tessParams({0.5f, 0.5f, 100, 0}, 1.f);
    struct Case
    {
        int edge;
        int count;
        float2 cut;
        int countA, countB;
    } cases[] = {
        {0, 4, {0.5f, 0}, 2, 2},
        {0, 1, {0, 0}, 0, 1},
        {2, 8, {0.5f, 1}, 4, 4},
        {1, 4, {0, 0.5f}, 2, 2},
        {3, 1, {1, 0}, 0, 1},
        {0, -1, {0.5f, 0}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " count " << c.count);
        Corners a = kTessWholeFace, b = kTessWholeFace;
        Counts na = {7, 7, 7, 7}, nb = na;
        na[size_t(c.edge)] = nb[size_t(c.edge)] = c.count;
        split.partitionEdge(0, c.edge, far, &a, &b, &na, &nb);
        static constexpr int kEnds[4][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}};
        const size_t f = size_t(kEnds[c.edge][0]), s = size_t(kEnds[c.edge][1]);
        EXPECT_TRUE(a[s] == c.cut && b[f] == c.cut);
        EXPECT_TRUE(a[f] == kTessWholeFace[f] && b[s] == kTessWholeFace[s]);
        EXPECT_EQ(na[size_t(c.edge)], c.countA);
        EXPECT_EQ(nb[size_t(c.edge)], c.countB);
        EXPECT_EQ(na[size_t((c.edge + 1) % 4)], 7); // other edges untouched
    }
}

// Whole faces: four counts of 1 stay one quad; four counts of 0 are clamped
// to 1 and diced into two triangles.
TEST(DiagSplitTessellationTest, SplitQuadSingleQuadAndClampedZeros)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    // From far above the centre every sample of every edge gives q = 4:
    // counts 2, edge level 1.
    const float d2 = 1e6f;
    std::vector<float2> points;
    std::vector<int4> elements = {{9, 9, 9, 9}};
    split.splitQuad(0, tessParams({0.5f, 0.5f, 1000, 0}, kTessDiscArea / (4.f * d2)), &points, &elements);
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(points[k] == kTessWholeFace[k]);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_TRUE(elements[0] == (int4{0, 1, 3, 2}));

    split.splitQuad(0, tessParams({0.5f, 0.5f, 1000, 0}, 1.f), &points, &elements);
    EXPECT_EQ(points.size(), 4u);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].w, -1);
    EXPECT_EQ(elements[1].w, -1);
}

// A cut across edges 0 and 2 at depth 0 makes a left piece A and a right
// piece B; A is split first, so B is at the front and its points come first
// in the join. Both halves place the same points on the cut, and counts
// handed on are clamped to 1024.
TEST(DiagSplitTessellationTest, SplitOrderSharedCutAndClamp)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    const auto far = tessParams({0.5f, 0.5f, 1000, 0}, 1.f); // every measured edge: 0 -> 1
    DiagSplit::PointLists pointLists;
    DiagSplit::ElementLists elementLists;
    split.split(0, kTessWholeFace, {-1, 4096, 2, 4096}, far, &pointLists, &elementLists, 0);
    ASSERT_EQ(std::distance(pointLists.begin(), pointLists.end()), 2);
    const std::vector<float2>& b = pointLists.front();
    const std::vector<float2>& a = *std::next(pointLists.begin());
    for (const float2& p : b) EXPECT_GE(p.x, 0.5f);
    for (const float2& p : a) EXPECT_LE(p.x, 0.5f);
    // Left edge of B and right edge of A: 1024 segments each, not 4096.
    EXPECT_EQ(a.size(), 4u + 1023u);
    EXPECT_EQ(b.size(), 4u + 1023u);
    std::set<std::pair<float, float>> cutA, cutB;
    for (const float2& p : a)
        if (p.x == 0.5f) cutA.insert({p.x, p.y});
    for (const float2& p : b)
        if (p.x == 0.5f) cutB.insert({p.x, p.y});
    EXPECT_EQ(cutA.size(), 2u); // A's right edge was measured: count 1
    EXPECT_EQ(cutA, cutB);

    std::vector<float2> points;
    std::vector<int4> elements;
    DiagSplitImpl::joinPieces(pointLists, elementLists, &points, &elements);
    ASSERT_EQ(points.size(), a.size() + b.size());
    EXPECT_TRUE(points[0] == b[0]);
    EXPECT_TRUE(points[b.size()] == a[0]);
    const std::vector<int4>& elementsB = elementLists.front();
    const int4& firstOfA = elements[elementsB.size()];
    const int4& want = std::next(elementLists.begin())->front();
    for (int j = 0; j < 3; ++j) EXPECT_EQ(firstOfA[j], want[j] + int(b.size()));
    EXPECT_EQ(firstOfA.w, -1);
}

// With the camera on a face corner the pieces around it never settle: they
// are cut alternately in s and t until depth 32, where the piece [0, 2^-16]^2
// is diced with counts (2, 2, 2, 2) whatever its edges need.
TEST(DiagSplitTessellationTest, RecursionStopsAtDepth32)
{
    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    // k / d = 28 on the second sample of an edge leaving the camera and 4 on
    // its last, at every size.
    std::vector<float2> points;
    std::vector<int4> elements;
    split.splitQuad(0, tessParams({0, 0, 0, 0}, std::numbers::pi_v<float> / 64.f), &points, &elements);
    const float h = 0x1p-16f;
    std::set<std::pair<float, float>> nearCamera;
    for (const float2& p : points)
        if (p.x < h && p.y < h) nearCamera.insert({p.x, p.y});
    const std::set<std::pair<float, float>> want = {
        {0.f, 0.f}, {0x1p-17f, 0.f}, {0.f, 0x1p-17f}, {0x1p-17f, 0x1p-17f}};
    EXPECT_EQ(nearCamera, want);
    EXPECT_LT(points.size(), 100000u);
}

// Near-equality of parameters, and both registers: the same vertex for a
// nearly equal parameter or point (found at, before or after the search
// position), a new one otherwise.
TEST(DiagSplitTessellationTest, VertexRegisters)
{
    using DiagSplitImpl::nearlyEqual;
    EXPECT_TRUE(nearlyEqual(0.5f, 0.5f * (1.f + 0x1p-22f)));
    EXPECT_FALSE(nearlyEqual(0.5f, 0.5f + 0x1p-18f));
    EXPECT_TRUE(nearlyEqual(0.f, 1e-39f)); // closer than the smallest normal
    EXPECT_TRUE(nearlyEqual(-0.f, 0.f));
    EXPECT_FALSE(nearlyEqual(0.f, 1e-30f));

    PolygonMesh m;
    tessUnitHoleQuad(m);
    const DiagSplit split(&m);
    DiagSplit::BoundaryMap boundary;
    const uint64_t key = 3ull << 32 | 1ull;
    struct BoundaryCase
    {
        uint64_t key;
        float x;
        int index;
        int expected;
    } bcases[] = {
        {key, 0.5f, 10, 10},
        {key, 0.5f + 0x1p-18f, 11, 11},
        {key, 0.5f * (1.f + 0x1p-22f), 12, 10}, // the pair before the search position
        {key, 0.5f * (1.f - 0x1p-22f), 13, 10}, // the pair at it
        {key, 0.5f + 0x1p-18f - 0x1p-24f, 14, 11},
        {key, 0.25f, 15, 15},
        {key, 0.25f, 16, 15},
        {key + 1, 0.5f, 17, 17}, // another edge
        {key, 1.f, 18, 18},
    };
    for (const BoundaryCase& c : bcases)
        EXPECT_EQ(split.registerBoundaryVertex(boundary, c.key, c.x, c.index), c.expected)
            << "x " << c.x << " index " << c.index;
    std::vector<float> sorted;
    for (const auto& e : boundary[key]) sorted.push_back(std::get<0>(e));
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(sorted.size(), 4u);

    DiagSplit::InnerList inner;
    struct InnerCase
    {
        float2 p;
        int index;
        int expected;
    } icases[] = {
        {{0.25f, 0.5f}, 0, 0},
        {{0.5f, 0.25f}, 1, 1}, // same product, another point
        {{0.125f, 1.f}, 2, 2},
        {{0.25f * (1.f + 0x1p-22f), 0.5f}, 3, 0},
        {{0.5f, 0.25f * (1.f - 0x1p-22f)}, 4, 1},
        {{0.125f, 1.f}, 5, 2},
        {{0.3f, 0.3f}, 6, 6},
        {{0.5f + 0x1p-18f, 0.25f}, 7, 7},
    };
    for (const InnerCase& c : icases)
        EXPECT_EQ(split.registerInnerVertex(inner, c.p, c.index), c.expected) << "index " << c.index;
    EXPECT_EQ(inner.size(), 5u);

    // A point nearly equal to two registered points a and b that are not
    // nearly equal to each other: b, the first entry whose product is not
    // less, wins; once another point c sorts between, the search walks back
    // to a instead.
    const float2 a = {0.5f, 0.5f}, b = {0.5f * (1.f + 1.8f * 0x1p-19f), 0.5f};
    const float2 q = {0.5f * (1.f + 0.9f * 0x1p-19f), 0.5f}, c = {1.f, 0.25f * (1.f + 1.3f * 0x1p-19f)};
    ASSERT_FALSE(nearlyEqual(a.x, b.x));
    DiagSplit::InnerList two;
    split.registerInnerVertex(two, a, 0);
    split.registerInnerVertex(two, b, 1);
    EXPECT_EQ(split.registerInnerVertex(two, q, 2), 1);
    DiagSplit::InnerList three;
    split.registerInnerVertex(three, a, 0);
    split.registerInnerVertex(three, b, 1);
    split.registerInnerVertex(three, c, 2);
    EXPECT_EQ(split.registerInnerVertex(three, q, 3), 0);
}

// A single quad whose edges each need one segment gives its four corners
// (evaluated on the limit surface) and the one quad (0, 1, 3, 2) in
// positions, normals and uvs; the face's other fields and its material come
// from the source.
TEST(DiagSplitTessellationTest, SingleQuadMesh)
{
    PolygonMesh m;
    makeUnitQuad(m);
    setUv2(m, {0, 0, 1, 0, 1, 1, 0, 1});
    int material = 0;
    m.m_materials.clear();
    m.m_materials.pushBack(&material);
    m.m_objectGroupId = 5;
    m.m_translation = {0, 0, 3, 0};
    const DiagSplit split(&m);
    const float4 c0 = split.evalVertex(0, {0, 0}, nullptr, nullptr, false);
    const float4 c1 = split.evalVertex(0, {1, 0}, nullptr, nullptr, false);
    const float4 half = (c1 - c0) * 0.5f;
    const float area = std::numbers::pi_v<float> * dot3(half, half);
    const float4 camera = {0.5f, 0.5f, 1003, 0};
    PolygonMesh out;
    split.splitMesh(&out, tessParams(camera, area / (4.f * 1e6f)));

    ASSERT_EQ(out.getNVtx(), 4);
    ASSERT_EQ(out.getNElements(), 1);
    const Face& f = out.m_faces[0];
    const FaceUvs& t = out.getFaceUvs(0);
    EXPECT_EQ(f.m_type, FACE_QUAD);
    const int want[4] = {0, 1, 3, 2};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(f.m_v[j], want[j]);
        EXPECT_EQ(f.m_n[j], want[j]);
        EXPECT_EQ(t.m_t[j], want[j]);
        EXPECT_EQ(t.m_t1[j], -1);
    }
    EXPECT_EQ(out.getFaceLight(0), -1);
    const float2 st[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
    {
        float3 uv;
        float4 n;
        const float4 p = split.evalVertexOsd(0, st[k], &uv, &n);
        EXPECT_TRUE(out.m_vtx[size_t(k)] == p) << k;
        EXPECT_NEAR(float(out.m_uv[size_t(k)].x), uv.x, 1e-3f);
        EXPECT_NEAR(float(out.m_uv[size_t(k)].y), uv.y, 1e-3f);
        EXPECT_NEAR(float(out.m_n[size_t(k)].z), n.z, 1e-3f);
    }
    ASSERT_EQ(out.m_materials.getSize(), 1u);
    EXPECT_EQ(out.m_materials[0], &material);
    EXPECT_EQ(out.m_objectGroupId, 5u);
    EXPECT_EQ(out.m_translation.z, 3.f);
    EXPECT_EQ(out.getAabbsForElements() != nullptr, true);
}

// A triangle element keeps the source face's fourth normal and uv entries
// and the rest of its record.
TEST(DiagSplitTessellationTest, TriangleElementsKeepSourceFourthEntries)
{
    PolygonMesh m;
    tessCube(m);
    m.m_faces[2].m_n[3] = 4;
    m.holdFaceUvs();
    m.m_faceUvs[2].m_t[3] = 42;
    m.setElementLight(2, 7);
    const DiagSplit split(&m);
    std::vector<std::vector<float2>> points(3);
    std::vector<std::vector<int4>> elements(3);
    points[2] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}};
    elements[2] = {{0, 1, 3, -1}, {0, 3, 2, -1}};
    std::vector<FullFace> faces;
    std::vector<float4> positions, normals;
    std::vector<float3> uvs;
    split.mergeFaceData(points, elements, &faces, &positions, &uvs, &normals);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(positions.size(), 4u);
    for (const FullFace& f : faces)
    {
        EXPECT_EQ(f.m_type, FACE_TRIANGLE);
        EXPECT_EQ(f.m_v[3], m.m_faces[2].m_v[3]);
        EXPECT_EQ(f.m_n[3], 4);
        EXPECT_EQ(f.m_t[3], 42);
        EXPECT_EQ(f.m_lightIdx, 7);
    }
    EXPECT_EQ(faces[1].m_v[1], 3);
    EXPECT_EQ(faces[1].m_n[1], 3);
}

// A closed cube seen from close by: the output is closed and consistently
// oriented (every edge used once in each direction), no vertex is evaluated
// twice (no two share a position), normals are unit and point away from the
// centre, and a nearer camera gives more faces.
TEST(DiagSplitTessellationTest, CubeIsWatertight)
{
    PolygonMesh cube;
    tessCube(cube);
    size_t previous = 0;
    for (float distance : {4.f, 1.5f, 0.8f})
    {
        SCOPED_TRACE(testing::Message() << "camera at z = 1 + " << distance);
        std::unique_ptr<PolygonMesh> out(OsdUtils::subdivideAdaptive(
            &cube, {0.3f, 0.6f, 1.f + distance, 0}, 1e-5f, 4));
        ASSERT_TRUE(out);
        const TessEdgeUse use = tessEdgeUse(*out);
        for (const auto& [edge, n] : use.undirected) ASSERT_EQ(n, 2) << edge.first << "-" << edge.second;
        for (const auto& [edge, n] : use.directed) ASSERT_EQ(n, 1) << edge.first << "-" << edge.second;

        std::set<std::tuple<float, float, float>> distinct;
        for (int i = 0; i < out->getNVtx(); ++i)
            distinct.insert({out->m_vtx[size_t(i)].x, out->m_vtx[size_t(i)].y, out->m_vtx[size_t(i)].z});
        EXPECT_EQ(distinct.size(), size_t(out->getNVtx()));
        std::set<int> used;
        for (const Face& f : out->m_faces)
            for (int j = 0; j < f.getNCorners(); ++j) used.insert(f.m_v[j]);
        EXPECT_EQ(used.size(), size_t(out->getNVtx()));

        for (int i = 0; i < out->getNNormal(); ++i)
        {
            const float4 n = toFloat4(out->m_n[size_t(i)]);
            EXPECT_NEAR(length3(n), 1.f, 2e-3f);
            EXPECT_GT(dot3(n, out->m_vtx[size_t(i)] - float4{0.5f, 0.5f, 0.5f, 0}), 0.f);
        }
        EXPECT_EQ(out->m_materials.getSize(), 1u);
        EXPECT_GT(size_t(out->getNElements()), previous);
        previous = size_t(out->getNElements());
    }
}

// Sources the tessellator does not take produce no mesh.
TEST(DiagSplitTessellationTest, NoMeshWithoutQuads)
{
    PolygonMesh empty;
    PolygonMesh triangle;
    addVertices(triangle, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}});
    triangle.m_faces.pushBack(makeFace({0, 1, 2}));
    PolygonMesh mixed;
    tessCube(mixed);
    mixed.m_faces.pushBack(makeFace({0, 1, 2}));
    PolygonMesh missingVertex;
    tessCube(missingVertex);
    missingVertex.m_faces[3].m_v[2] = 8;
    const float4 camera = {0.5f, 0.5f, 3, 0};
    for (const PolygonMesh* m : {&empty, &triangle, &mixed, &missingVertex})
        EXPECT_EQ(OsdUtils::subdivideAdaptive(m, camera, 1e-4f, 4), nullptr);
    EXPECT_EQ(OsdUtils::subdivideAdaptive(nullptr, camera, 1e-4f, 4), nullptr);

    PolygonMesh out;
    const DiagSplit split(&mixed);
    split.splitMesh(&out, tessParams(camera, 1e-4f));
    EXPECT_EQ(out.getNVtx(), 0);
    EXPECT_EQ(out.getNElements(), 0);
}
