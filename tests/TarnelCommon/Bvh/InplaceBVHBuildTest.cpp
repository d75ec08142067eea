#include "BvhTestSupport.h"

#include "Base/LogWriter.h"
#include "Bvh/InplaceBVH.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <omp.h>
#include <unistd.h>

using namespace BvhTest;
using Tarnel::InplaceBVH;

namespace
{
struct Expected
{
    unsigned next, child0, child1;
};

void expectLayout(const InplaceBVH& bvh, const std::vector<Expected>& expected)
{
    ASSERT_EQ(bvh.getNodeCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const InplaceBVH::Node& n = bvh.getNodes()[i];
        EXPECT_EQ(n.m_next, expected[i].next) << "node " << i;
        EXPECT_EQ(n.getChild(0), expected[i].child0) << "node " << i;
        EXPECT_EQ(n.getChild(1), expected[i].child1) << "node " << i;
        EXPECT_EQ(n.m_reserved, 0u) << "node " << i;
    }
}
} // namespace

TEST(InplaceBVHBuild, NodeRecordLayout)
{
    InplaceBVH::Node n = {};
    n.setChild(0, 5);
    n.setChild(1, 9);
    EXPECT_FALSE(n.isLeaf());
    n.setLeafData(77);
    EXPECT_TRUE(n.isLeaf());
    EXPECT_EQ(n.getLeafData(), 77u);
    EXPECT_EQ(n.getChild(0), 0u);
    unsigned char raw[48];
    n.m_next = 0x11223344;
    std::memcpy(raw, &n, sizeof(raw));
    EXPECT_EQ(raw[32], 0x44);
    EXPECT_EQ(raw[40], 77);

    InplaceBVH bvh;
    EXPECT_EQ(bvh.getType(), 0xFFFF);
    EXPECT_EQ(bvh.getRootKey(), -1);
    EXPECT_EQ(bvh.getNodeCount(), 0u);
    EXPECT_EQ(bvh.getNodes().getCapacity(), 0u);
}

TEST(InplaceBVHBuild, ThreeCollinearPrimitivesGiveTheDocumentedLayout)
{
    // Centroids at x = 0, 1, 2: the midpoint split at x = 1 sends the centroid
    // on the position to the second part.
    const std::vector<Aabb> boxes = {box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), box(0.5f, -0.5f, -0.5f, 1.5f, 0.5f, 0.5f),
                                     box(1.5f, -0.5f, -0.5f, 2.5f, 0.5f, 0.5f)};
    const std::vector<unsigned> ids = {0, 1, 2};
    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), 3);
    EXPECT_EQ(bvh.getRootKey(), 0);
    expectLayout(bvh, {{kEnd, 1, 2}, {2, 0, 0}, {kEnd, 3, 4}, {4, 0, 1}, {kEnd, 0, 2}});
    const Aabb root = bvh.getVolume(0);
    EXPECT_EQ(root.m_min.x, -0.5f);
    EXPECT_EQ(root.m_max.x, 2.5f);
    const Aabb right = bvh.getVolume(2);
    EXPECT_EQ(right.m_min.x, 0.5f);
    EXPECT_EQ(right.m_max.x, 2.5f);
    EXPECT_TRUE(bvh.getVolume(5).isEmpty());
}

TEST(InplaceBVHBuild, OneAndTwoPrimitives)
{
    const std::vector<Aabb> boxes = {box(5, 5, 5, 6, 6, 6), box(0, 0, 0, 1, 1, 1)};
    const std::vector<unsigned> ids = {40, 41};
    InplaceBVH one;
    one.build(ids.data(), boxes.data(), 1);
    expectLayout(one, {{kEnd, 0, 40}});

    // Two primitives keep their order: the first one is the first leaf.
    InplaceBVH two;
    two.build(ids.data(), boxes.data(), 2);
    expectLayout(two, {{kEnd, 1, 2}, {2, 0, 40}, {kEnd, 0, 41}});
    TreeChecker(two, ids.data(), boxes.data(), 2).check(0);
}

TEST(InplaceBVHBuild, RandomSetsGiveCompleteValidTrees)
{
    std::mt19937 rng(7);
    std::vector<int> sizes = {1, 2, 3, 4, 5, 7, 8, 19, 20, 21, 31, 32, 33, 64, 100, 257, 1000, 4096, 4999, 5000};
    std::uniform_int_distribution<int> anySize(1, 5000);
    for (int k = 0; k < 20; ++k) sizes.push_back(anySize(rng));
    for (int n : sizes)
    {
        const std::vector<Aabb> boxes = randomBoxes(n, rng);
        const std::vector<unsigned> ids = makeIds(n);
        InplaceBVH bvh;
        bvh.build(ids.data(), boxes.data(), n);
        ASSERT_EQ(bvh.getNodeCount(), 2u * unsigned(n) - 1) << "n = " << n;
        EXPECT_EQ(bvh.getRootKey(), 0);
        SCOPED_TRACE("n = " + std::to_string(n));
        const int depth = TreeChecker(bvh, ids.data(), boxes.data(), n).check(0);
        EXPECT_LE(depth, 4 * int(std::ceil(std::log2(n + 1))) + 2) << "tree degenerated";

        // Boxes that all share their w components (a not-a-number among
        // them) give leaves with those exact bits too.
        std::vector<Aabb> shared = boxes;
        for (Aabb& b : shared)
        {
            b.m_max.w = std::numeric_limits<float>::quiet_NaN();
            b.m_min.w = -2.5f;
        }
        InplaceBVH sharedBvh;
        sharedBvh.build(ids.data(), shared.data(), n);
        ASSERT_EQ(sharedBvh.getNodeCount(), 2u * unsigned(n) - 1);
        TreeChecker(sharedBvh, ids.data(), shared.data(), n).check(0);
    }
}

TEST(InplaceBVHBuild, DegenerateInputsStillGiveCompleteTrees)
{
    // Identical centroids split by count: a balanced tree.
    {
        const int n = 1000;
        const std::vector<Aabb> boxes(n, box(1, 1, 1, 2, 2, 2));
        const std::vector<unsigned> ids = makeIds(n);
        InplaceBVH bvh;
        bvh.build(ids.data(), boxes.data(), n);
        ASSERT_EQ(bvh.getNodeCount(), 2u * n - 1);
        EXPECT_EQ(TreeChecker(bvh, ids.data(), boxes.data(), n).check(0), 11); // ceil(log2 1000) + 1 levels
        // The count split keeps the input order: leaves come out in id order.
        Tarnel::Array<const InplaceBVH::Node*> leaves;
        bvh.collectLeaves(leaves, 0);
        ASSERT_EQ(leaves.getSize(), uint64_t(n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(leaves[i]->getLeafData(), ids[i]);
    }
    // Points, flat boxes, huge boxes, and boxes far from the origin with
    // spreads below a float step.
    std::vector<std::vector<Aabb>> sets;
    std::vector<Aabb> points, flat, huge, far;
    for (int i = 0; i < 300; ++i)
    {
        const float t = float(i);
        points.push_back(box(t, 2 * t, 0, t, 2 * t, 0));
        flat.push_back(box(t, 0, 0, t + 1, 0, 0));
        huge.push_back(box(t - 1e30f, -1e30f, -1e30f, t + 1e30f, 1e30f, 1e30f));
        const float base = 1e8f;
        far.push_back(box(base + 8.f * float(i % 2), base, base, base + 8.f * float(i % 2), base, base));
    }
    for (const auto& boxes : {points, flat, huge, far})
    {
        const int n = int(boxes.size());
        const std::vector<unsigned> ids = makeIds(n);
        InplaceBVH bvh;
        bvh.build(ids.data(), boxes.data(), n);
        ASSERT_EQ(bvh.getNodeCount(), 2u * unsigned(n) - 1);
        TreeChecker(bvh, ids.data(), boxes.data(), n).check(0);
    }
}

TEST(InplaceBVHBuild, AMillionCollinearBoxes)
{
    const int n = 1000000;
    std::vector<Aabb> boxes(n);
    for (int i = 0; i < n; ++i) boxes[i] = box(float(i), 0, 0, float(i) + 0.5f, 0, 0);
    const std::vector<unsigned> ids = makeIds(n);
    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), n);
    ASSERT_EQ(bvh.getNodeCount(), 2u * unsigned(n) - 1);
    TreeChecker(bvh, ids.data(), boxes.data(), n).check(0);
}

TEST(InplaceBVHBuild, LargeTreesAreTheSameOnOneThreadAndOnMany)
{
    // Large ranges are binned and partitioned on all threads when every
    // corner and centroid is a number, and on one otherwise; either way the
    // node array must be the one a single thread builds, bit for bit.
    const int n = 300000;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        bool checkBoxes; // leaves take every component of their boxes
        std::vector<Aabb> boxes;
    };
    std::vector<Case> cases;
    {
        // Boxes sharing their fourth components (leaves made from the
        // build's records).
        std::mt19937 rng(77);
        cases.push_back({"shared fourth components", true, randomBoxes(n, rng, 2.f)});
        // Boxes that do not share them (leaves read the caller's boxes), a
        // few of them not a number.
        std::vector<Aabb> mixed = cases.back().boxes;
        for (int i = 0; i < n; i += 997)
        {
            mixed[size_t(i)].m_max.w = float(i);
            if (i % 3 == 0) mixed[size_t(i)].m_min.x = nan;
        }
        cases.push_back({"own fourth components, some not a number", false, mixed});
        // Numbers at their edges: signed zeros, infinite corners, repeated
        // boxes and runs of equal centroids that split by count, so that the
        // order the partition leaves counts too.
        std::vector<Aabb> edges = cases.front().boxes;
        for (int i = 0; i < n; ++i)
        {
            Aabb& b = edges[size_t(i)];
            switch (i % 6)
            {
            case 0: b = box(-0.f, -0.f, 0.f, -0.f, 0.f, -0.f); break;
            case 1: b = box(0.f, -0.f, -0.f, 0.f, -0.f, 0.f); break;
            case 2: b.m_max[i % 3] = inf; break;
            case 3: b = box(3.f, 3.f, 3.f, 4.f, 4.f, 4.f); break;
            default: break;
            }
            b.m_max.w = 0.f;
            b.m_min.w = 0.f;
        }
        cases.push_back({"signed zeros, infinite corners, repeated boxes", false, edges});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned> ids = makeIds(n);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        InplaceBVH alone;
        alone.build(ids.data(), c.boxes.data(), n);
        omp_set_num_threads(std::max(threads, 4));
        InplaceBVH shared;
        shared.build(ids.data(), c.boxes.data(), n);
        omp_set_num_threads(threads);
        ASSERT_EQ(shared.getNodeCount(), 2u * n - 1);
        ASSERT_EQ(alone.getNodeCount(), shared.getNodeCount());
        EXPECT_EQ(std::memcmp(alone.getNodes().getPtr(), shared.getNodes().getPtr(),
                              alone.getNodeCount() * sizeof(InplaceBVH::Node)),
                  0);
        if (c.checkBoxes) TreeChecker(shared, ids.data(), c.boxes.data(), n).check(0);
    }
}

TEST(InplaceBVHBuild, SplitChoosesMidpointBelowTwentyAndBinnedFromTwenty)
{
    // Centroids at x = 0, 1, 2, ... (y rising a little, so that the centroid
    // bounds have an area); the last five boxes are tall and wide.
    // The midpoint cuts the row in half; surface-area costs set the five
    // large boxes apart.
    auto split = [](int count) {
        std::vector<Aabb> boxes;
        Aabb bounds;
        for (int i = 0; i < count; ++i)
        {
            const float x = float(i), y = 0.25f * float(i), r = i >= count - 5 ? 50.f : 0.5f;
            boxes.push_back(box(x - 0.5f, y - r, -r, x + 0.5f, y + r, r));
            bounds.grow(boxes.back().getCenter());
        }
        std::vector<unsigned> perm(count);
        for (int i = 0; i < count; ++i) perm[i] = unsigned(i);
        Aabb first, second;
        const int m = InplaceBVH::splitNode(bounds, 0, boxes.data(), perm.data(), count, first, second);
        // The first part holds the smallest centroids, and each output box
        // is exactly the bounds of its part's centroids.
        for (int k = 0; k < count; ++k) EXPECT_EQ(k < m, int(perm[k]) < m);
        EXPECT_EQ(first.m_min.x, 0.f);
        EXPECT_EQ(first.m_max.x, float(m - 1));
        EXPECT_EQ(second.m_min.x, float(m));
        EXPECT_EQ(second.m_max.x, float(count - 1));
        return m;
    };
    EXPECT_EQ(split(19), 9);  // midpoint at x = 9
    EXPECT_EQ(split(20), 15); // binned: the five large boxes alone
}

// The threshold is the caller's: eight primitives spread along x with the
// last two large take surface-area costs from 8 on (the large pair is set
// apart) and the midpoint below (half by position).
TEST(InplaceBVHBuild, SplitTakesTheSurfaceAreaThresholdFromTheCaller)
{
    std::vector<Aabb> boxes;
    Aabb bounds;
    for (int i = 0; i < 8; ++i)
    {
        const float x = float(i), y = 0.25f * float(i), r = i >= 6 ? 50.f : 0.5f;
        boxes.push_back(box(x - 0.5f, y - r, -r, x + 0.5f, y + r, r));
        bounds.grow(boxes.back().getCenter());
    }
    const struct
    {
        int minSahCount;
        int expected;
    } cases[] = {{8, 6}, {20, 4}, {9, 4}};
    for (const auto& c : cases)
    {
        std::vector<unsigned> perm = {0, 1, 2, 3, 4, 5, 6, 7};
        Aabb first, second;
        EXPECT_EQ(InplaceBVH::splitNode(bounds, 0, boxes.data(), perm.data(), 8, first, second, true, c.minSahCount),
                  c.expected)
            << c.minSahCount;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(k < c.expected, int(perm[k]) < c.expected);
        EXPECT_EQ(first.m_max.x, float(c.expected - 1));
        EXPECT_EQ(second.m_min.x, float(c.expected));
    }
    // Two primitives: one each, in place, whatever the threshold.
    std::vector<unsigned> two = {5, 2};
    Aabb first, second;
    EXPECT_EQ(InplaceBVH::splitNode(bounds, 0, boxes.data(), two.data(), 2, first, second, true, 8), 1);
    EXPECT_EQ(two, (std::vector<unsigned>{5, 2}));
    EXPECT_EQ(first.m_min.x, 5.f);
    EXPECT_EQ(second.m_min.x, 2.f);
}

TEST(InplaceBVHBuild, UnusableBinnedCostsFallBackToTheMidpointSplitAndSayWhy)
{
    char pattern[] = "/tmp/bvh-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    Tarnel::LogWriter& log = Tarnel::LogWriter::getInstance();
    log.reset();
    log.setLogPath(dir.c_str());
    log.addFilter(Tarnel::LOG_DEBUG);

    // Boxes so large that every surface area overflows: no binned cost is
    // finite, so the split falls back to the midpoint at x = 12.
    const int n = 25;
    std::vector<Aabb> boxes;
    Aabb bounds;
    for (int i = 0; i < n; ++i)
    {
        boxes.push_back(box(float(i) - 1e30f, -1e30f, -1e30f, float(i) + 1e30f, 1e30f, 1e30f));
        bounds.grow(float4{float(i), 0.f, 0.f, 0.f});
    }
    std::vector<unsigned> perm(n);
    for (int i = 0; i < n; ++i) perm[i] = unsigned(i);
    Aabb first, second;
    bounds.m_max.y = bounds.m_max.z = 1.f; // a centroid spread with area, so binning is tried
    EXPECT_EQ(InplaceBVH::splitNode(bounds, 0, boxes.data(), perm.data(), n, first, second), 12);

    std::ifstream in(dir + "/tarnel.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Debug:\tfallback to median split (25 leaves)\n"), std::string::npos) << text.str();
    log.reset();
    std::filesystem::remove_all(dir);
}

TEST(InplaceBVHBuild, EmptyBuildsChangeNothing)
{
    const std::vector<Aabb> boxes = {box(0, 0, 0, 1, 1, 1), box(2, 2, 2, 3, 3, 3)};
    const std::vector<unsigned> ids = {1, 2};
    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), 2);
    const auto before = bvh.getNodes();
    bvh.build(ids.data(), boxes.data(), 0);
    EXPECT_EQ(bvh.getRootKey(), 0);
    ASSERT_EQ(bvh.getNodeCount(), 3u);
    EXPECT_EQ(std::memcmp(bvh.getNodes().getPtr(), before.getPtr(), 3 * sizeof(InplaceBVH::Node)), 0);

    const InplaceBVH::NodeData none = bvh.appendLower(ids.data(), boxes.data(), 0);
    EXPECT_TRUE(none.m_box.isEmpty());
    EXPECT_EQ(none.m_root, kEnd);
    EXPECT_EQ(bvh.getNodeCount(), 3u);
    unsigned flags = 0;
    EXPECT_EQ(bvh.reserve(0, flags), 0u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(bvh.getNodeCount(), 3u);

    bvh.clear();
    EXPECT_EQ(bvh.getNodeCount(), 0u);
    EXPECT_EQ(bvh.getRootKey(), -1);
    EXPECT_GE(bvh.getNodes().getCapacity(), 3u); // storage stays
}

TEST(InplaceBVHBuild, TwoLevels)
{
    std::mt19937 rng(3);
    const int sizes[] = {1, 40, 7};
    std::vector<std::vector<Aabb>> lowerBoxes;
    std::vector<std::vector<unsigned>> lowerIds;
    InplaceBVH bvh;
    bvh.clear();
    std::vector<unsigned> roots;
    std::vector<Aabb> rootBoxes;
    uint64_t expectedCount = 0;
    for (int n : sizes)
    {
        lowerBoxes.push_back(randomBoxes(n, rng));
        lowerIds.push_back(makeIds(n, 0));
        const InplaceBVH::NodeData d = bvh.appendLower(lowerIds.back().data(), lowerBoxes.back().data(), n);
        EXPECT_EQ(d.m_root, expectedCount);
        expectedCount += 2 * n - 1;
        EXPECT_EQ(bvh.getNodeCount(), expectedCount);
        roots.push_back(d.m_root);
        rootBoxes.push_back(d.m_box);
        EXPECT_EQ(std::memcmp(&d.m_box, &bvh.getNodes()[d.m_root], 32), 0);
    }
    EXPECT_EQ(bvh.getRootKey(), -1);
    bvh.buildUpper(roots.data(), rootBoxes.data(), 3);
    bvh.completeBuild();
    EXPECT_EQ(bvh.getRootKey(), int(expectedCount));
    ASSERT_EQ(bvh.getNodeCount(), expectedCount + 5);
    const auto lowerNodes = bvh.getNodes();

    // Every tree ends its own walk; indices are absolute.
    for (size_t k = 0; k < roots.size(); ++k)
    {
        InplaceBVH single; // the same primitives alone give the same tree, rebased
        single.build(lowerIds[k].data(), lowerBoxes[k].data(), sizes[k]);
        for (uint64_t i = 0; i < single.getNodeCount(); ++i)
        {
            InplaceBVH::Node a = single.getNodes()[i];
            if (!a.isLeaf())
                for (int c = 0; c < 2; ++c) a.setChild(c, a.getChild(c) + roots[k]);
            if (a.m_next != kEnd) a.m_next += roots[k];
            EXPECT_EQ(std::memcmp(&a, &bvh.getNodes()[roots[k] + i], sizeof(a)), 0) << "tree " << k << " node " << i;
        }
    }
    TreeChecker(bvh, roots.data(), rootBoxes.data(), 3).check(unsigned(bvh.getRootKey()));

    // Rebuilding the upper level replaces it and keeps the lower trees.
    std::swap(rootBoxes[0], rootBoxes[2]);
    std::swap(roots[0], roots[2]);
    bvh.buildUpper(roots.data(), rootBoxes.data(), 3);
    EXPECT_EQ(bvh.getRootKey(), int(expectedCount));
    ASSERT_EQ(bvh.getNodeCount(), expectedCount + 5);
    EXPECT_EQ(std::memcmp(bvh.getNodes().getPtr(), lowerNodes.getPtr(), expectedCount * sizeof(InplaceBVH::Node)), 0);
    TreeChecker(bvh, roots.data(), rootBoxes.data(), 3).check(unsigned(bvh.getRootKey()));
}

TEST(InplaceBVHBuild, ReservingFirstAndBuildingLaterGivesTheSameArray)
{
    std::mt19937 rng(11);
    const std::vector<Aabb> a = randomBoxes(30, rng), b = randomBoxes(9, rng);
    const std::vector<unsigned> ia = makeIds(30), ib = makeIds(9, 7);

    InplaceBVH sequential;
    sequential.appendLower(ia.data(), a.data(), 30);
    sequential.appendLower(ib.data(), b.data(), 9);

    InplaceBVH reserved;
    unsigned flags = 0;
    const unsigned sa = reserved.reserve(30, flags);
    const unsigned sb = reserved.reserve(9, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(sa, 0u);
    EXPECT_EQ(sb, 59u);
    // Built in the other order.
    EXPECT_EQ(reserved.appendLowerReserved(sb, ib.data(), b.data(), 9).m_root, sb);
    EXPECT_EQ(reserved.appendLowerReserved(sa, ia.data(), a.data(), 30).m_root, sa);
    ASSERT_EQ(reserved.getNodeCount(), sequential.getNodeCount());
    EXPECT_EQ(std::memcmp(reserved.getNodes().getPtr(), sequential.getNodes().getPtr(),
                          sequential.getNodeCount() * sizeof(InplaceBVH::Node)),
              0);

    // A range that does not lie within the nodes is refused.
    const InplaceBVH::NodeData refused = reserved.appendLowerReserved(60, ib.data(), b.data(), 9);
    EXPECT_EQ(refused.m_root, kEnd);
    EXPECT_TRUE(refused.m_box.isEmpty());
}

TEST(InplaceBVHBuild, AFailedReserveIsFlaggedAndNothingIsWritten)
{
    const std::vector<Aabb> boxes = {box(0, 0, 0, 1, 1, 1), box(2, 2, 2, 3, 3, 3)};
    const std::vector<unsigned> ids = {1, 2};
    InplaceBVH bvh;
    bvh.appendLower(ids.data(), boxes.data(), 2);
    const auto before = bvh.getNodes();

    // More nodes than 32-bit indices reach.
    unsigned flags = 0;
    EXPECT_EQ(bvh.reserve(0x80000001u, flags), 3u);
    EXPECT_EQ(flags, InplaceBVH::kReserveFailed);
    EXPECT_EQ(bvh.getNodeCount(), 3u);

    // The build entry points check their reserve before touching the inputs
    // (two boxes are all there is to read here).
    const InplaceBVH::NodeData d = bvh.appendLower(ids.data(), boxes.data(), 0x7FFFFFFF);
    EXPECT_EQ(d.m_root, kEnd);
    EXPECT_TRUE(d.m_box.isEmpty());
    bvh.buildUpper(ids.data(), boxes.data(), 0x7FFFFFFF);
    EXPECT_EQ(bvh.getRootKey(), 3);
    ASSERT_EQ(bvh.getNodeCount(), 3u);
    EXPECT_EQ(std::memcmp(bvh.getNodes().getPtr(), before.getPtr(), 3 * sizeof(InplaceBVH::Node)), 0);
}
