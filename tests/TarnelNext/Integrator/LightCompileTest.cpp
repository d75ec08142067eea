// The light compilation: the light tree's tables as the kernels read them
// (pre-order nodes, light offsets, bit trails, header words), its splits and
// cones, the pool segments of the tree and of the environment tables.
#include "Integrator/LightSceneFixture.h"

#include "Common/DeviceExt.h"
#include "Core/KernelLibrary.h"
#include "Integrator/IntegratorCpu/EnvLightSamplerSAT.h"
#include "Integrator/IntegratorCpu/LightExitanceEstimatorBase.h"
#include "Integrator/IntegratorCpu/LightBvh.h"
#include "Integrator/IntegratorCpu/LightSamplerTree.h"
#include "Integrator/IntegratorCpu/LightSamplerUniform.h"

#include <kvn/DeviceMemManager.h>
#include <Sampling/RandomNumberCmj.h>

#include "kvn/DeviceHost.h"

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

namespace
{
using namespace TarnelNext;
using lightscenetest::LightScene;
using lightscenetest::MapTexture;
using lightscenetest::NullLineIntegrator;

constexpr float kLcPi = 3.14159265358979f;

// Runs the light compilation on a host device, so the finished tables are plain memory that the
// accessors read back. Header words 0, 1 and 2 of the sampler node are byte offsets from aux() to
// the nodes, the offset table and the trails, and word 3 is the end of the block. The accessors
// mean something after a compile() that built a tree; without emitters the words are zero.
class LightCompile : public ::testing::Test
{
protected:
    // The pool is a member, not a heap object, so the fixture holds one reference of its own for
    // its whole life.
    LightCompile() { m_pool.addReference(); }
    ~LightCompile() override
    {
        // Users go before what they were built from: the integrator got the scene's factory and
        // the device extension, and the segments are detached while the pool is still alive.
        m_integrator.reset();
        m_scene.reset();
        m_segments.detachAll();
        m_ext.set(nullptr);
    }

    // Compiles the scene's materials, then its lights, into fresh headers.
    bool compile(const Tarnel::Array<const TransformNode*>* only = nullptr)
    {
        // Materials come first because the light compilation is handed the material programs and
        // headers made here.
        std::vector<const void*> mats = m_scene->materials();
        std::set<const void*> textures;
        m_integrator->compileMaterial(&m_scene->m_system, mats.data(), int(mats.size()), &textures);
        // One header per transform node, indexed by uid. They are zeroed on each call while the
        // pool and the segments carry over, so a second call can find its earlier segment but has
        // to write the header words again.
        m_headers.assign(m_scene->m_factory.getXformNodeCount(), XformNodeHeader{});
        const Tarnel::Array<const TransformNode*> all = m_scene->list();
        MemManager memory{&m_pool, &m_segments};
        return IntegratorCpuShared::compileLights(&m_device, nullptr, m_integrator->getLightSamplerNode(),
                                                  m_headers.data(), only ? *only : all, &memory,
                                                  const_cast<kvn::Buffer<unsigned char>*>(&m_integrator->getMaterialPrograms()),
                                                  const_cast<kvn::Buffer<unsigned char>*>(&m_integrator->getMaterialHeaders()));
    }
    const char* aux() const { return static_cast<const char*>(m_pool.getMemPtr()->getHandle()); }
    const XformNodeHeader& samplerHeader() const { return m_headers[m_integrator->getLightSamplerNode()->getXformId()]; }
    const u32* words() const { return samplerHeader().u.m_userData.m_data; }
    const LightBvhNode* nodes() const { return reinterpret_cast<const LightBvhNode*>(aux() + words()[0]); }
    // The node block ends where the offset table starts, so the distance over the 80 bytes of a
    // node is the count: 240 bytes are 3 nodes, a root with two leaves.
    uint32_t nodeCount() const { return (words()[1] - words()[0]) / 80; }
    // Indexed by transform uid; the value is the first slot of that light in trails().
    const int* offsets() const { return reinterpret_cast<const int*>(aux() + words()[1]); }
    // Indexed by light slot, which for a mesh is offsets()[uid] plus the face index.
    const u32* trails() const { return reinterpret_cast<const u32*>(aux() + words()[2]); }
    // The depth of every leaf below node i.
    void leafDepths(uint32_t i, int depth, std::vector<int>& out) const
    {
        const LightBvhNode& n = nodes()[i];
        // Zero marks a leaf, contrary to the name. The test has to precede the child reads, since
        // m_u holds either leaf data or child indices.
        if (n.m_u.m_leafData.m_isLeaf == 0u)
        {
            out.push_back(depth);
            return;
        }
        leafDepths(n.m_u.m_nodeData.m_child[0], depth + 1, out);
        leafDepths(n.m_u.m_nodeData.m_child[1], depth + 1, out);
    }

    // Members are destroyed in reverse order, so the device declared here outlives the extension,
    // the pool and the segments that point to it.
    kvn::DeviceHost m_device;
    DeviceExt m_ext{&m_device};
    Tarnel::DeviceMemManager m_pool{&m_device, 0};
    Tarnel::ObjToMemSegment<Node> m_segments{&m_pool};
    std::unique_ptr<LightScene> m_scene = std::make_unique<LightScene>();
    std::unique_ptr<NullLineIntegrator> m_integrator =
        std::make_unique<NullLineIntegrator>(&m_scene->m_factory, &m_ext);
    std::vector<XformNodeHeader> m_headers;
};

TEST_F(LightCompile, TablesOfOneTwoAndThreeLeaves)
{
    // A trail holds one bit per level, the root's choice in bit 0, with 1 for the right child.
    // With x = 0, 10, 11 the root is node 0, the left leaf node 1, the right inner node 2 and its
    // leaves 3 and 4; the last light goes right twice, so its trail is binary 11 = 3.
    const struct
    {
        std::vector<float> xs;
        // Per light in list order: its node index and bit trail.
        std::vector<std::pair<uint32_t, u32>> leaves;
    } rows[] = {
        {{0.f}, {{0, 0}}},
        {{0.f, 10.f}, {{1, 0}, {2, 1}}},
        // The right subtree follows the single left leaf.
        {{0.f, 10.f, 11.f}, {{1, 0}, {3, 1}, {4, 3}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.xs.size());
        // The integrator was built on the old scene's factory, so it has to go before that scene
        // is replaced.
        m_integrator.reset();
        m_scene = std::make_unique<LightScene>();
        m_integrator = std::make_unique<NullLineIntegrator>(&m_scene->m_factory, &m_ext);
        std::vector<const TransformNode*> lights;
        for (float x : row.xs) lights.push_back(m_scene->sphere({x, 0.f, 0.f, 0.f}, 0.5f));
        ASSERT_TRUE(compile());
        const uint32_t n = uint32_t(row.xs.size());
        // A binary tree with n leaves has n - 1 inner nodes.
        ASSERT_EQ(nodeCount(), 2 * n - 1);
        const u32 lastUid = lights.back()->getXformId();
        // The offset table runs from uid 0 to one past the last light, so that offsets()[uid + 1]
        // closes the range of the last one too. A last uid of 3 gives 5 ints, 20 bytes.
        EXPECT_EQ(words()[2] - words()[1], 4 * (lastUid + 2));
        EXPECT_EQ(words()[3] - words()[2], 4 * n);
        const Tarnel::MemSegment* seg = m_segments.find(m_integrator->getLightSamplerNode());
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(seg->offset, words()[0]);
        // The segment is the block rounded up to 16 bytes. Two leaves with uids 1 and 2 take 240 +
        // 16 + 8 = 264 bytes and get 272.
        EXPECT_EQ(seg->size, (words()[3] - words()[0] + 15) / 16 * 16);
        for (uint32_t i = 0; i < n; ++i)
        {
            const auto [index, trail] = row.leaves[i];
            const LightBvhNode& leaf = nodes()[index];
            EXPECT_EQ(leaf.m_u.m_leafData.m_isLeaf, 0u);
            EXPECT_EQ(leaf.m_u.m_leafData.m_xformUID, lights[i]->getXformId());
            EXPECT_EQ(leaf.m_bittrail, trail);
            // A sphere takes a single slot, so the slot equals the position in the list.
            EXPECT_EQ(offsets()[lights[i]->getXformId()], int(i));
            EXPECT_EQ(trails()[i], trail);
            // A sphere has normals in all directions, hence a normal cone with a half-angle of pi.
            EXPECT_FLOAT_EQ(leaf.m_theta_o, kLcPi);
        }
        float leafPower = 0.f;
        for (const auto& [index, trail] : row.leaves) leafPower += nodes()[index].m_data;
        EXPECT_GT(leafPower, 0.f);
        EXPECT_FLOAT_EQ(nodes()[0].m_data, leafPower);
    }
}

TEST_F(LightCompile, CoincidentCentroidsGiveABalancedTree)
{
    // Equal centroids leave no plane that separates the lights. Depth 3 for all eight leaves
    // requires halving by count, 8 to 4 to 2 to 1; peeling off one light at a time would reach
    // depth 7.
    for (int i = 0; i < 8; ++i) m_scene->sphere({1.f, 2.f, 3.f, 0.f}, 0.5f);
    ASSERT_TRUE(compile());
    std::vector<int> depths;
    leafDepths(0, 0, depths);
    EXPECT_EQ(depths, std::vector<int>(8, 3));
    std::set<u32> seen(trails(), trails() + 8);
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(LightCompile, TwoSidedQuadsTakeTwoSlotsPerFaceWithOppositeAxesAndPowerPiLTimesArea)
{
    const void* m = m_scene->emissive(2.f, 1.f, 0.5f, true);
    // Two quads of 1 x 2 facing +z.
    PolygonMesh* mesh = m_scene->mesh({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0, 5, 0, 0, 6, 0, 0, 6, 2, 0, 5, 2, 0}, {4, 4},
                                      {0, 1, 2, 3, 4, 5, 6, 7}, m);
    ASSERT_TRUE(MaterialSystem::hasEmissiveBackSide(m));
    ASSERT_TRUE(compile());
    const u32 uid = mesh->getXformId();
    EXPECT_EQ(offsets()[uid], 0);
    // Two faces with two sides take slots 0 to 3, so the next uid starts at 4.
    EXPECT_EQ(offsets()[uid + 1], 4);
    ASSERT_EQ(nodeCount(), 7u);
    // Leaves lie in the order of the splits, not of the faces, so they are gathered by face index.
    // Fronts have index f and backs the face count plus f, here 2 + f; four distinct keys show
    // that no side was lost.
    std::map<u32, const LightBvhNode*> byFace;
    for (uint32_t i = 0; i < nodeCount(); ++i)
        if (nodes()[i].m_u.m_leafData.m_isLeaf == 0u) byFace[nodes()[i].m_faceIdx] = &nodes()[i];
    ASSERT_EQ(byFace.size(), 4u);
    double total = 0.0;
    for (u32 f = 0; f < 2; ++f)
    {
        // The axis is stored as two encoded floats and has to be decoded before its z can be
        // compared.
        const float4 front = decodeDir(float2{byFace[f]->m_nx, byFace[f]->m_ny});
        const float4 back = decodeDir(float2{byFace[2 + f]->m_nx, byFace[2 + f]->m_ny});
        EXPECT_NEAR(front.z, 1.f, 1e-5f);
        EXPECT_NEAR(back.z, -1.f, 1e-5f);
        // Exitance pi * max(c) over an area of 2.
        for (const LightBvhNode* leaf : {byFace[f], byFace[2 + f]})
        {
            EXPECT_NEAR(leaf->m_data, kLcPi * 2.f * 2.f, 0.01 * kLcPi * 4.f);
            // The face index serves as the slot directly because this mesh starts at slot 0;
            // otherwise offsets()[uid] would have to be added.
            EXPECT_EQ(trails()[leaf->m_faceIdx], leaf->m_bittrail);
            total += leaf->m_data;
        }
    }
    EXPECT_NEAR(nodes()[0].m_data, total, 1e-3 * total);
    // Opposite normals in one subtree bound a half-space cone at least.
    EXPECT_GE(nodes()[0].m_theta_o, kLcPi / 2.f - 1e-5f);
}

TEST_F(LightCompile, ClusteredEmittersStayWithinThirtyTwoLevelsAndPickPdfsSumToOne)
{
    // A geometric cluster towards x = 0 makes midpoint splits peel one
    // light per level; the rest are spread at random.
    std::mt19937 rng(7);
    // The fixed seed above keeps the tree, and with it the statistics below, the same from run to
    // run.
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<const TransformNode*> lights;
    for (int i = 0; i < 5000; ++i)
    {
        const float4 c = i < 80 ? float4{std::ldexp(1.f, -i), 0.f, 0.f, 0.f} : float4{u(rng), u(rng), u(rng), 0.f};
        lights.push_back(m_scene->sphere(c, 1e-3f));
    }
    ASSERT_TRUE(compile());
    ASSERT_EQ(nodeCount(), 9999u);
    std::vector<int> depths;
    leafDepths(0, 0, depths);
    // A trail is a u32 with one bit per level, so a leaf deeper than 32 could not be addressed.
    // The 80 halving positions would go past that if midpoint splits went on unchecked, while a
    // balanced tree over 5000 leaves needs 13 levels.
    EXPECT_LE(*std::max_element(depths.begin(), depths.end()), 32);
    // No leaf's path is the start of another's, so trails padded with zero bits still differ from
    // leaf to leaf.
    EXPECT_EQ(std::set<u32>(trails(), trails() + 5000).size(), 5000u);

    const XformNodeHeader& h = samplerHeader();
    for (const float4 x : {float4{0.5f, 0.5f, 0.5f, 0.f}, float4{-2.f, 0.1f, 0.3f, 0.f}, float4{3.f, 4.f, -1.f, 0.f}})
    {
        // Summed in double, so that rounding over 5000 terms stays far below the tolerance.
        double sum = 0.0;
        std::map<u32, double> pdf;
        for (const TransformNode* l : lights)
        {
            // The pdf is found from the light's uid, without a pick, so it checks the offset and
            // trail tables independently of the sampling walk below.
            pdf[l->getXformId()] = LightSampler_getPdf(x, x, aux(), &h, l->getXformId(), 0, 0, false);
            sum += pdf[l->getXformId()];
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);

        // Picks at x: frequencies follow the pdfs (chi-square over the
        // lights expected at least 5 times, the rest pooled).
        const int draws = 200000;
        std::map<u32, int> hits;
        for (int k = 0; k < draws; ++k)
        {
            float p = 0.f;
            // The numbers are the midpoints of equal strips of [0, 1), the first being 0.5 /
            // 200000, so the picks repeat exactly and scatter less than random draws would.
            const uint2 pick = LightSampler_sample(x, x, &p, aux(), &h, (float(k) + 0.5f) / float(draws));
            ++hits[pick.x];
            // Comparing at every 997th draw checks 201 picks, enough to tie the pdf that the walk
            // returns to the one looked up by uid.
            if (k % 997 == 0)
            {
                EXPECT_NEAR(p, pdf[pick.x], 1e-4 * pdf[pick.x] + 1e-9);
            }
        }
        double chi2 = 0.0, restExpected = 0.0, restSeen = 0.0;
        int bins = 0;
        for (const auto& [uid, p] : pdf)
        {
            const double e = p * draws;
            if (e < 5.0)
            {
                restExpected += e;
                restSeen += hits[uid];
                continue;
            }
            // hits[uid] yields zero for a light that was not picked, so a missing light adds its
            // full expected count to the sum.
            chi2 += (hits[uid] - e) * (hits[uid] - e) / e;
            ++bins;
        }
        if (restExpected >= 5.0)
        {
            chi2 += (restSeen - restExpected) * (restSeen - restExpected) / restExpected;
            ++bins;
        }
        // Guards against a vacuous result: if nearly all lights fell into the pooled bin, the
        // statistic would say little about the distribution.
        ASSERT_GT(bins, 10);
        // One degree of freedom is lost because the counts have to add up to the number of draws.
        const double dof = bins - 1;
        // Chi-square has mean dof and variance 2 * dof, so this allows six standard deviations:
        // with 100 bins, 99 + 6 * 14.07, about 183.
        EXPECT_LT(chi2, dof + 6.0 * std::sqrt(2.0 * dof));
    }
}

TEST_F(LightCompile, NoLeafAllocatesNothingAndKeepsTheHeader)
{
    m_scene->quad(0.f, 0.f, 1.f, 1.f, m_scene->diffuse());
    // A scene without emitters compiles successfully; the zero header words are what tells that
    // there is no tree.
    ASSERT_TRUE(compile());
    EXPECT_EQ(m_pool.getNAllocatedSegs(), 0u);
    EXPECT_EQ(m_segments.find(m_integrator->getLightSamplerNode()), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(words()[i], 0u);
}

TEST_F(LightCompile, ASmallerSegmentIsReplacedAndALargeEnoughOneKept)
{
    // The sampler node took uid 0: one sphere of uid 1 needs 80 + 4 * 3 + 4
    // = 96 bytes, one of uid 3 needs 104.
    ASSERT_EQ(m_integrator->getLightSamplerNode()->getXformId(), 0u);
    SphereLight* a = m_scene->sphere({0.f, 0.f, 0.f, 0.f}, 1.f);
    // The quad is in neither list. It takes uid 2, which pushes the second sphere to uid 3 and so
    // lengthens its offset table.
    m_scene->quad(0.f, 0.f, 1.f, 1.f, m_scene->diffuse());
    SphereLight* b = m_scene->sphere({0.f, 0.f, 0.f, 0.f}, 1.f);
    ASSERT_EQ(a->getXformId(), 1u);
    ASSERT_EQ(b->getXformId(), 3u);
    Tarnel::Array<const TransformNode*> onlyA, onlyB;
    onlyA.pushBack(a);
    onlyB.pushBack(b);
    const TransformNode* node = m_integrator->getLightSamplerNode();

    ASSERT_TRUE(compile(&onlyA));
    EXPECT_EQ(words()[3] - words()[0], 96u);
    ASSERT_NE(m_segments.find(node), nullptr);
    // Copied by value, since a later compile may replace the entry that find() points to.
    const Tarnel::MemSegment first = *m_segments.find(node);
    EXPECT_EQ(first.size, 96u);
    // The same 96 bytes fit the existing segment, so its offset has to stay.
    ASSERT_TRUE(compile(&onlyA));
    EXPECT_EQ(m_segments.find(node)->offset, first.offset);
    EXPECT_EQ(words()[0], u32(first.offset));

    ASSERT_TRUE(compile(&onlyB));
    // Uid 3 needs 5 offsets: 80 + 4 * 5 + 4 = 104 bytes, rounded up to a segment of 112. That
    // exceeds the old 96, so the segment is replaced.
    EXPECT_EQ(words()[3] - words()[0], 104u);
    EXPECT_EQ(m_segments.find(node)->size, 112u);
    // A count of one shows that the old segment was given back and not left beside the new one.
    EXPECT_EQ(m_pool.getNAllocatedSegs(), 1u);
    const int* off = offsets();
    EXPECT_EQ(off[3], 0);
    EXPECT_EQ(trails()[0], 0u);
}

TEST_F(LightCompile, EnvironmentTableIsUploadedAndRebuiltWhenItsTextureChanges)
{
    // The map has 8 * 4 = 32 texels, matching the 32 table entries read below. One texel far
    // brighter than the rest makes the table depend on where it lies.
    MapTexture tex(8, 4);
    tex.fill({0.2f, 0.2f, 0.2f, 1.f});
    tex.set(3, 1, {9.f, 9.f, 9.f, 1.f});
    EnvLight* light = m_scene->env(&tex);
    auto table = [&] {
        const u32* t = reinterpret_cast<const u32*>(aux() + m_headers[light->getXformId()].u.m_userData.m_data[0]);
        return std::vector<u32>(t, t + 32);
    };
    // Built afresh from the texture's current texels at each call, so the uploaded table is
    // compared with what the same sampler class yields on the host.
    auto expected = [&] {
        EnvLightSamplerSAT s(light);
        return std::vector<u32>(s.getTable().getPtr(), s.getTable().getPtr() + s.getTable().getSize());
    };
    ASSERT_TRUE(compile());
    // No emitter for the tree: only the table is allocated.
    EXPECT_EQ(m_pool.getNAllocatedSegs(), 1u);
    ASSERT_NE(m_segments.find(light), nullptr);
    EXPECT_EQ(m_segments.find(light)->size, 32u * 4u);
    EXPECT_EQ(table(), expected());
    EXPECT_EQ(table().back(), 0xFFFFFFFFu);
    const uint64_t offset = m_segments.find(light)->offset;

    // With unchanged texels the segment stays in place, yet the header was zeroed by compile(), so
    // its word has to be written again.
    ASSERT_TRUE(compile());
    EXPECT_EQ(m_segments.find(light)->offset, offset);
    EXPECT_EQ(m_headers[light->getXformId()].u.m_userData.m_data[0], u32(offset));

    // The bright texel moves but the size stays the same, so a table reused on size alone would be
    // out of date here.
    tex.set(3, 1, {0.2f, 0.2f, 0.2f, 1.f});
    tex.set(6, 2, {5.f, 1.f, 1.f, 1.f});
    ASSERT_TRUE(compile());
    EXPECT_EQ(table(), expected());
    EXPECT_EQ(m_pool.getNAllocatedSegs(), 1u);
}

TEST(LightCone, MergeTable)
{
    const float4 z{0.f, 0.f, 1.f, 0.f}, x{1.f, 0.f, 0.f, 0.f};
    // Each cone is an axis, a half-angle of the normals and an emission angle. For z and x with no
    // spread the axes lie pi / 2 apart, so the merged half-angle is pi / 4 about the bisector. The
    // tilted cone reaches atan(0.3) + 0.2, about 0.49, which the half-angle of 1 already covers.
    const struct
    {
        LightBvh::ConeInfo a, b;
        float thetaO;
        float4 axis;
    } rows[] = {
        {{z, 0.f, 0.5f}, {z, 0.f, 1.f}, 0.f, z},
        // Opposite axes: a half-space about the first axis.
        {{z, 0.f, kLcPi / 2}, {z * -1.f, 0.f, kLcPi / 2}, kLcPi / 2, z},
        {{z, 0.f, kLcPi / 2}, {x, 0.f, kLcPi / 2}, kLcPi / 4, normalize3(z + x)},
        // A cone that holds the other already.
        {{z, 1.f, 0.2f}, {normalize3(z + x * 0.3f), 0.2f, 0.1f}, 1.f, z},
        {{z, kLcPi, 0.f}, {x, 0.f, 0.f}, kLcPi, z},
    };
    for (const auto& row : rows)
    {
        // Merging changes its left operand, so copies are merged and the row keeps the emission
        // angles for the comparison.
        LightBvh::ConeInfo a = row.a, b = row.b;
        a.merge(b);
        EXPECT_NEAR(a.m_thetaO, row.thetaO, 1e-5f);
        EXPECT_NEAR(a.m_thetaE, std::max(row.a.m_thetaE, row.b.m_thetaE), 1e-6f);
        // A dot product within 1e-5 of 1 allows the axes to differ by about 0.0045 radians.
        EXPECT_NEAR(dot3F4(normalize3(a.m_axis), row.axis), 1.f, 1e-5f) << row.thetaO;
    }
}

TEST(LightTreeGrid, ShrinksWithTheLeafCount)
{
    // The rows fit 17 - floor(log2(leaves)), clamped to 1 through 8: 1024 leaves give 17 - 10 = 7,
    // 65535 give 17 - 15 = 2, and a single leaf is held at 8.
    const std::pair<uint64_t, unsigned> rows[] = {{1, 8},    {1023, 8},  {1024, 7},     {2047, 7},
                                                  {2048, 6}, {65535, 2}, {65536, 1}, {1u << 22, 1}};
    for (const auto& [leaves, grid] : rows) EXPECT_EQ(LightBvh::gridSize(leaves), grid) << leaves;
}

TEST(LightTreeLeaves, DiskAndSphereConesAndTheHostPicker)
{
    LightScene scene;
    DiskLight* disk = scene.disk({0.f, 0.f, 0.f, 0.f}, 1.f, 0.4f);
    SphereLight* sphere = scene.sphere({0.f, 0.f, 0.f, 0.f}, 1.f);
    LightBvh::Node a{}, b{};
    LightBvh::LeafInputs leaf;
    leaf.m_node = disk;
    a.setLeafData(leaf);
    leaf.m_node = sphere;
    b.setLeafData(leaf);
    // A flat disk has one normal, so its normal cone has no width and the light's own angle bounds
    // the emission.
    EXPECT_FLOAT_EQ(a.m_theta_o, 0.f);
    EXPECT_FLOAT_EQ(a.m_theta_e, disk->getAngle());
    EXPECT_FLOAT_EQ(b.m_theta_o, kLcPi);
    EXPECT_FLOAT_EQ(b.m_theta_e, kLcPi / 2);

    LightExitanceEstimatorBase estimator;
    LightSamplerTree tree(&estimator);
    float pdf = -1.f;
    int face = -1;
    // Without a tree there is nothing to pick: the result is null and pdf keeps the -1 it was
    // given, so callers must test the pointer before using pdf.
    EXPECT_EQ(tree.sample({}, {}, nullptr, pdf, face), nullptr);
    EXPECT_EQ(pdf, -1.f);
    EXPECT_FLOAT_EQ(tree.getPdf({}, {}, sphere, 0), 1.f);
    tree.set(nullptr, 0);
    EXPECT_EQ(tree.getBvh(), nullptr);
}

TEST(LightSamplerUniformPicks, LightThenFace)
{
    LightScene scene;
    std::vector<float> v;
    std::vector<int32_t> counts, idx;
    // Ten separate triangles in a row, each with three vertices of its own: face 3 has corners (3,
    // 0), (4, 0) and (3, 1).
    for (int f = 0; f < 10; ++f)
    {
        for (int k = 0; k < 3; ++k) v.insert(v.end(), {float(f + (k == 1)), float(k == 2), 0.f});
        counts.push_back(3);
        for (int k = 0; k < 3; ++k) idx.push_back(3 * f + k);
    }
    PolygonMesh* mesh = scene.mesh(v, counts, idx, scene.emissive(1, 1, 1));
    const TransformNode* one[] = {mesh};
    LightSamplerUniform u;
    u.set(one, 1);
    // One light with ten faces gives 1 / 1 * 1 / 10.
    EXPECT_FLOAT_EQ(u.getPdf({}, {}, mesh, 3), 0.1f);
    Tarnel::RandomNumberCmj rng(uint2{1u, 2u}, 4);
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 1000; ++i)
    {
        float pdf = 0.f;
        int face = -1;
        ASSERT_EQ(u.sample({}, {}, &rng, pdf, face), mesh);
        ASSERT_GE(face, 0);
        ASSERT_LT(face, 10);
        ++seen[size_t(face)];
        EXPECT_FLOAT_EQ(pdf, 0.1f);
        rng.next();
    }
    // An even spread gives 100 picks per face, so 50 is a loose floor that still catches a face
    // left out or badly underweighted.
    for (int c : seen) EXPECT_GT(c, 50);
    const TransformNode* two[] = {mesh, scene.sphere({}, 1.f)};
    u.set(two, 2);
    EXPECT_FLOAT_EQ(u.getPdf({}, {}, two[1], 0), 0.5f);
    // The light is chosen before the face, so a mesh face gets 1 / 2 * 1 / 10 while the sphere
    // keeps its whole 1 / 2. Faces are not pooled across lights.
    EXPECT_FLOAT_EQ(u.getPdf({}, {}, mesh, 0), 0.05f);
}
} // namespace

namespace
{
TEST_F(LightCompile, NullEntriesAndFacelessEmittersAreSkipped)
{
    PolygonMesh* empty = m_scene->mesh({}, {}, {}, m_scene->emissive(1.f, 1.f, 1.f, true));
    SphereLight* s = m_scene->sphere({0.f, 0.f, 0.f, 0.f}, 1.f);
    Tarnel::Array<const TransformNode*> list;
    list.pushBack(nullptr);
    list.pushBack(empty);
    list.pushBack(s);
    ASSERT_TRUE(compile(&list));
    ASSERT_EQ(nodeCount(), 1u);
    EXPECT_EQ(nodes()[0].m_u.m_leafData.m_xformUID, s->getXformId());
    // The faceless mesh takes no slot, so its range is empty and the sphere after it starts at the
    // same slot 0.
    EXPECT_EQ(offsets()[empty->getXformId()], 0);
    EXPECT_EQ(offsets()[s->getXformId()], 0);
}
} // namespace
