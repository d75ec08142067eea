#include "BvhTestSupport.h"

#include "Bvh/InplaceBVH.h"
#include "Bvh/RayCastCollector.h"

#include <gtest/gtest.h>

#include <set>

using namespace BvhTest;
using Tarnel::Array;
using Tarnel::InplaceBVH;

namespace
{
// A random tree with its inputs, and the leaf order of a walk from the root.
struct Scene
{
    std::vector<Aabb> boxes;
    std::vector<unsigned> ids;
    InplaceBVH bvh;
    std::vector<unsigned> preOrder;

    Scene(int n, std::mt19937& rng, float maxSize) : boxes(randomBoxes(n, rng, maxSize)), ids(makeIds(n))
    {
        bvh.build(ids.data(), boxes.data(), n);
        Array<const InplaceBVH::Node*> leaves;
        bvh.collectLeaves(leaves, 0);
        for (const InplaceBVH::Node* leaf : leaves) preOrder.push_back(leaf->getLeafData());
    }

    // The ids that pass the test, in the tree's pre-order.
    template <typename Test>
    std::vector<unsigned> expected(Test test) const
    {
        std::set<unsigned> hit;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (test(boxes[i])) hit.insert(ids[i]);
        std::vector<unsigned> ordered;
        for (unsigned id : preOrder)
            if (hit.count(id)) ordered.push_back(id);
        return ordered;
    }
};

std::vector<unsigned> toVector(const Array<unsigned>& a) { return std::vector<unsigned>(a.begin(), a.end()); }

float4 randomPoint(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-10.f, 110.f);
    return {d(rng), d(rng), d(rng), 0.f};
}
} // namespace

TEST(InplaceBVHQuery, CollectLeavesWalksInPreOrder)
{
    std::mt19937 rng(5);
    Scene s(100, rng, 5.f);
    ASSERT_EQ(s.preOrder.size(), 100u);
    EXPECT_EQ(std::set<unsigned>(s.preOrder.begin(), s.preOrder.end()), std::set<unsigned>(s.ids.begin(), s.ids.end()));
    // From an inner node the walk continues past its subtree to the end.
    const InplaceBVH::Node& root = s.bvh.getNodes()[0];
    Array<const InplaceBVH::Node*> fromSecond;
    s.bvh.collectLeaves(fromSecond, root.getChild(1));
    Array<const InplaceBVH::Node*> fromFirst;
    s.bvh.collectLeaves(fromFirst, root.getChild(0));
    EXPECT_EQ(fromFirst.getSize(), 100u);
    EXPECT_LT(fromSecond.getSize(), 100u);
    Array<const InplaceBVH::Node*> none;
    s.bvh.collectLeaves(none, kEnd);
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(InplaceBVHQuery, SegmentCastsAgreeWithBruteForce)
{
    std::mt19937 rng(21);
    Scene s(2000, rng, 6.f);
    std::uniform_int_distribution<int> shape(0, 3);
    for (int q = 0; q < 10000; ++q)
    {
        float4 from = randomPoint(rng), to = randomPoint(rng);
        // Some segments run parallel to one or two axes, some are points.
        switch (shape(rng))
        {
        case 1: to.y = from.y; break;
        case 2: to.x = from.x, to.z = from.z; break;
        case 3:
            if (q % 10 == 0) to = from;
            break;
        default: break;
        }
        const std::vector<unsigned> expected = s.expected([&](const Aabb& b) { return segmentMeets(b, from, to); });
        Array<unsigned> all;
        all.pushBack(12345); // replaced, not appended to
        s.bvh.castRay(from, to, all, 0);
        ASSERT_EQ(toVector(all), expected) << "query " << q;

        unsigned buffer[8];
        const int stored = s.bvh.castRay(from, to, buffer, 8, 0);
        const size_t keep = std::min<size_t>(8, expected.size());
        ASSERT_EQ(size_t(stored), keep);
        EXPECT_TRUE(std::equal(buffer, buffer + keep, expected.begin()));
    }
}

TEST(InplaceBVHQuery, VolumeQueriesAgreeWithBruteForce)
{
    std::mt19937 rng(22);
    Scene s(2000, rng, 6.f);
    std::uniform_real_distribution<float> size(0.f, 15.f);
    for (int q = 0; q < 10000; ++q)
    {
        const float4 p = randomPoint(rng);
        Aabb query({p.x + size(rng), p.y + size(rng), p.z + size(rng), 0.f}, p);
        if (q % 7 == 0) query.m_max = query.m_min; // point queries
        const std::vector<unsigned> expected = s.expected([&](const Aabb& b) { return boxesOverlap(b, query); });
        Array<unsigned> out;
        out.pushBack(777); // appended to
        s.bvh.queryVolume(query, out);
        ASSERT_EQ(out.getSize(), expected.size() + 1) << "query " << q;
        EXPECT_EQ(out[0], 777u);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 1));

        unsigned buffer[5];
        const int stored = s.bvh.queryVolume(query, buffer, 5);
        const size_t keep = std::min<size_t>(5, expected.size());
        ASSERT_EQ(size_t(stored), keep);
        EXPECT_TRUE(std::equal(buffer, buffer + keep, expected.begin()));
    }
}

TEST(InplaceBVHQuery, EdgesOfSegmentsAndBoxes)
{
    // Unit cubes along x at 0, 2, 4, 6.
    std::vector<Aabb> boxes;
    for (int i = 0; i < 4; ++i) boxes.push_back(box(2.f * i, 0, 0, 2.f * i + 1, 1, 1));
    const std::vector<unsigned> ids = {10, 11, 12, 13};
    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), 4);
    Array<unsigned> out;

    struct Case
    {
        float4 from, to;
        std::vector<unsigned> hits;
    };
    const Case cases[] = {
        // Along x inside y, z: parallel to two axes, meets all four in walk order.
        {{-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, {10, 11, 12, 13}},
        // Ends exactly on a face: both ends of the segment are closed.
        {{-1, 0.5f, 0.5f, 0}, {0, 0.5f, 0.5f, 0}, {10}},
        {{1.5f, 0.5f, 0.5f, 0}, {2, 0.5f, 0.5f, 0}, {11}},
        // In the gap between two cubes.
        {{1.2f, 0.5f, 0.5f, 0}, {1.8f, 0.5f, 0.5f, 0}, {}},
        // Parallel to x but outside the cubes in y.
        {{-1, 1.5f, 0.5f, 0}, {8, 1.5f, 0.5f, 0}, {}},
        // A point inside one cube, and one outside all.
        {{4.5f, 0.5f, 0.5f, 0}, {4.5f, 0.5f, 0.5f, 0}, {12}},
        {{4.5f, 3, 0.5f, 0}, {4.5f, 3, 0.5f, 0}, {}},
        // Reversed direction: still reported in pre-order, not by distance.
        {{8, 0.5f, 0.5f, 0}, {-1, 0.5f, 0.5f, 0}, {10, 11, 12, 13}},
    };
    for (const Case& c : cases)
    {
        bvh.castRay(c.from, c.to, out, 0);
        EXPECT_EQ(toVector(out), c.hits) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    }

    // Starting points: the end mark and indices beyond the nodes visit nothing.
    unsigned buffer[4];
    EXPECT_EQ(bvh.castRay({-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, buffer, 4, kEnd), 0);
    EXPECT_EQ(bvh.castRay({-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, buffer, 4, 7), 0);
    EXPECT_EQ(bvh.castRay({-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, buffer, 0, 0), 0);
    // From the root's second child the walk sees only that subtree.
    const unsigned second = bvh.getNodes()[0].getChild(1);
    bvh.castRay({-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, out, second);
    EXPECT_EQ(toVector(out), (std::vector<unsigned>{12, 13}));

    // Touching boxes overlap.
    Array<unsigned> touching;
    bvh.queryVolume(box(1, 1, 1, 2, 2, 2), touching);
    EXPECT_EQ(toVector(touching), (std::vector<unsigned>{10, 11}));
    InplaceBVH empty;
    EXPECT_EQ(empty.queryVolume(box(0, 0, 0, 9, 9, 9), buffer, 4), 0);
    EXPECT_EQ(empty.castRay({0, 0, 0, 0}, {9, 9, 9, 0}, buffer, 4, 0), 0);
}

namespace
{
// Stops the walk at the first hit by shrinking the segment to nothing beyond
// the fraction it returns, and counts resets.
class NearestOnly : public Tarnel::RayCastCollectorBase
{
public:
    void reset() override { m_hits.clear(); }
    float addHit(unsigned id) override
    {
        m_hits.push_back(id);
        return m_fraction;
    }
    std::vector<unsigned> m_hits;
    float m_fraction = 1.f;
};
} // namespace

TEST(InplaceBVHQuery, CollectorFractionShortensTheRestOfTheWalk)
{
    std::vector<Aabb> boxes;
    for (int i = 0; i < 4; ++i) boxes.push_back(box(2.f * i, 0, 0, 2.f * i + 1, 1, 1));
    const std::vector<unsigned> ids = {10, 11, 12, 13};
    InplaceBVH bvh;
    bvh.build(ids.data(), boxes.data(), 4);
    NearestOnly collector;
    // Segment x from -1 to 8; after the first hit only [0, 0.4] remains,
    // that is x up to 2.6: the second cube is still met, the others not.
    collector.m_fraction = 0.4f;
    bvh.castRay({-1, 0.5f, 0.5f, 0}, {8, 0.5f, 0.5f, 0}, &collector, 0);
    EXPECT_EQ(collector.m_hits, (std::vector<unsigned>{10, 11}));

    Tarnel::RayCastCollectorAll all;
    all.addHit(3);
    all.reset(); // keeps what it has
    EXPECT_EQ(all.m_hits.getSize(), 1u);
    unsigned buffer[2];
    Tarnel::RayCastCollectorFixed fixed(buffer, 2);
    EXPECT_EQ(fixed.addHit(1), 1.f);
    fixed.addHit(2);
    fixed.addHit(3); // dropped
    EXPECT_EQ(fixed.m_count, 2);
    EXPECT_EQ(buffer[1], 2u);
    fixed.reset();
    EXPECT_EQ(fixed.m_count, 0);
}

TEST(InplaceBVHQuery, UpperLevelWalksReachLowerRoots)
{
    std::mt19937 rng(8);
    InplaceBVH bvh;
    std::vector<std::vector<Aabb>> lowers;
    std::vector<unsigned> roots;
    std::vector<Aabb> rootBoxes;
    for (int k = 0; k < 5; ++k)
    {
        lowers.push_back(randomBoxes(50, rng, 3.f));
        const std::vector<unsigned> ids = makeIds(50, 0);
        const InplaceBVH::NodeData d = bvh.appendLower(ids.data(), lowers.back().data(), 50);
        roots.push_back(d.m_root);
        rootBoxes.push_back(d.m_box);
    }
    bvh.buildUpper(roots.data(), rootBoxes.data(), 5);
    bvh.completeBuild();
    for (int q = 0; q < 200; ++q)
    {
        const float4 from = randomPoint(rng), to = randomPoint(rng);
        Array<unsigned> upper;
        bvh.castRay(from, to, upper, unsigned(bvh.getRootKey()));
        std::set<unsigned> expectedRoots;
        for (size_t k = 0; k < roots.size(); ++k)
            if (segmentMeets(rootBoxes[k], from, to)) expectedRoots.insert(roots[k]);
        EXPECT_EQ(std::set<unsigned>(upper.begin(), upper.end()), expectedRoots);
        // A walk of one lower tree stays inside it.
        for (size_t k = 0; k < roots.size(); ++k)
        {
            Array<unsigned> lower;
            bvh.castRay(from, to, lower, roots[k]);
            size_t expected = 0;
            for (const Aabb& b : lowers[k]) expected += segmentMeets(b, from, to) ? 1 : 0;
            EXPECT_EQ(lower.getSize(), expected);
        }
    }
}
