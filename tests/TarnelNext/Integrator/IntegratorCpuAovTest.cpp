// The CPU path tracer's AOVs, debug render modes, fog, shadow-catcher baking
// and light-path-expression records.
#include "Integrator/IntegratorCpu/IntegratorCpuPathState.h"
#include "Integrator/PathSceneFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
using namespace pathscenetest;

float4 value(const half4& h)
{
    return float4{float(h.x), float(h.y), float(h.z), float(h.w)};
}

// The tolerance is absolute and the same for all four channels. With 0 the match must be exact,
// which works for the small whole numbers used here because a half holds them without rounding.
void expectHalf4(const half4& h, float4 want, float tolerance, const char* what)
{
    const float4 v = value(h);
    EXPECT_NEAR(v.x, want.x, tolerance) << what;
    EXPECT_NEAR(v.y, want.y, tolerance) << what;
    EXPECT_NEAR(v.z, want.z, tolerance) << what;
    EXPECT_NEAR(v.w, want.w, tolerance) << what;
}

TEST(NextCpuAov, MissAddsLog2FarToDepthAndWeightOneElsewhere)
{
    PathScene s;
    s.floor(1.f, s.diffuse(0.5f))->setTranslation({0.f, 0.f, 10.f, 0.f}, 0); // behind the camera
    const Node* depth = s.aov(AOV_DEPTH);
    const Node* world = s.aov(AOV_WORLD_COORD);
    const Node* object = s.aov(AOV_OBJECT_ID);
    const Node* material = s.aov(AOV_MATERIAL_ID);
    ASSERT_TRUE(s.update());
    // Two iterations tell a sum from a single write: summed channels show twice the value and a
    // weight of 2.
    s.m_options.m_iterations = 2;
    s.renderBatch();
    // A miss counts as a distance of 10,000, stored as log2: 13.29 per iteration, 26.58 after two.
    // Halves between 16 and 32 are 1/64 apart, hence the tolerance of 0.02.
    expectHalf4(s.aovValue(depth, 3, 4), {2.f * std::log2(10000.f), 0.f, 0.f, 2.f}, 0.02f, "depth");
    // The position adds nothing but its weight grows, while the two id buffers below get no weight
    // from a miss.
    expectHalf4(s.aovValue(world, 3, 4), {0.f, 0.f, 0.f, 2.f}, 0.f, "world");
    expectHalf4(s.aovValue(object, 3, 4), {0.f, 0.f, 0.f, 0.f}, 0.f, "object id");
    expectHalf4(s.aovValue(material, 3, 4), {0.f, 0.f, 0.f, 0.f}, 0.f, "material");
}

TEST(NextCpuAov, ObjectIdAndMaterialIndexKeepTheNearestHit)
{
    PathScene s;
    const Node* object = s.aov(AOV_OBJECT_ID);
    const Node* material = s.aov(AOV_MATERIAL_ID);
    s.floor(1.f, s.diffuse(0.5f))->setTranslation({0.f, 0.f, 10.f, 0.f}, 0);
    ASSERT_TRUE(s.update());
    s.renderBatch(); // makes the buffer sets
    std::vector<XformNodeHeader> headers(2);
    headers[0].m_uid = 5;
    headers[1].m_uid = 9;
    // A hit at distance z straight ahead, the camera looking down -z. All other fields are zeroed,
    // so the result depends on the shape and the distance alone.
    auto hitAt = [](u32 shape, float z) {
        ShaderInputs h;
        std::memset(&h, 0, sizeof h);
        h.m_shapeIdx = shape;
        h.m_primIdx = 0;
        h.m_p = float4{0.f, 0.f, -z, 0.f};
        return h;
    };
    // The buffers are stored by tile, so pixel (0, 0) has to be turned into its entry first.
    const int slot = IntegratorCpuShared::tileEntry(0, 0, 0);
    auto& aovs = s.m_options.m_aovs;
    IntegratorCpuShared& t = *s.m_integrator;
    // Cleared by the batch: a stored depth of 0 is empty.
    t.fillNonAlphaAovs(aovs, hitAt(0, 8.f), s.m_camera, headers.data(), slot, 3, XF_VISIBLE_PRIMARY, 0);
    // The channels are the id, log2 of the distance, 0 and a weight of 1. Here the uid is 5 and
    // log2(8) = 3; the material buffer holds the user id 3 with the same depth.
    expectHalf4(s.aovValue(object, 0, 0), {5.f, 3.f, 0.f, 1.f}, 0.f, "first");
    expectHalf4(s.aovValue(material, 0, 0), {3.f, 3.f, 0.f, 1.f}, 0.f, "first");
    // Farther: kept as it was.
    t.fillNonAlphaAovs(aovs, hitAt(1, 16.f), s.m_camera, headers.data(), slot, 4, XF_VISIBLE_PRIMARY, 0);
    // log2(16) = 4 is more than the stored 3, so shape 1 does not replace shape 0.
    expectHalf4(s.aovValue(object, 0, 0), {5.f, 3.f, 0.f, 1.f}, 0.f, "farther");
    // Nearer: replaces, except a material without user id.
    t.fillNonAlphaAovs(aovs, hitAt(1, 4.f), s.m_camera, headers.data(), slot, 0xFFFF, XF_VISIBLE_PRIMARY, 0);
    // log2(4) = 2 is less than 3, so the object record becomes uid 9 with depth 2.
    expectHalf4(s.aovValue(object, 0, 0), {9.f, 2.f, 0.f, 1.f}, 0.f, "nearer");
    // 0xFFFF stands for no user id: the material buffer skips the hit and keeps its old depth of
    // 3, so from here the two buffers hold different depths.
    expectHalf4(s.aovValue(material, 0, 0), {3.f, 3.f, 0.f, 1.f}, 0.f, "no user id");
    // A later bounce that did not pass a shadow catcher writes nothing.
    t.fillNonAlphaAovs(aovs, hitAt(0, 2.f), s.m_camera, headers.data(), slot, 7, 0, 1);
    // At distance 2 this hit would be nearer than the stored one, so the bounce number and the
    // missing flag alone keep it out.
    expectHalf4(s.aovValue(object, 0, 0), {9.f, 2.f, 0.f, 1.f}, 0.f, "bounce");
}

TEST(NextCpuAov, BackgroundHoldsTheLastSampleWithWeightOne)
{
    PathScene s;
    s.env(s.texture(4, 2, 0.25f));
    s.floor(1.f, s.diffuse(0.5f))->setTranslation({0.f, 0.f, 10.f, 0.f}, 0);
    const Node* background = s.aov(AOV_BACKGROUND);
    ASSERT_TRUE(s.update());
    // The world's environment list gives the background slot the light.
    s.m_options.m_iterations = 4;
    s.renderBatch();
    const float4 v = value(s.aovValue(background, 7, 7));
    // Four iterations still give a weight of 1: each sample overwrites the last. Summing would
    // give a weight of 4 and a colour near 1.
    EXPECT_EQ(v.w, 1.f);
    EXPECT_TRUE(v.x == 0.f || std::fabs(v.x - 0.25f) < 1e-3f) << v.x;
}

TEST(NextCpuAov, CountModesMapTheCounterAndBlackAtTheLimit)
{
    Options options;
    options.m_renderMode = R_MODE_FIRST_HIT_BVH_TRAVERSE_LOOP_COUNT;
    options.m_bvhMaxCount = 100;
    ShaderInputs hit;
    std::memset(&hit, 0, sizeof hit);
    hit.m_shapeIdx = TN_INVALID_IDX; // counted also on a miss
    struct Case
    {
        // With f = count / m_bvhMaxCount, the colours below the limit follow 1 - (2.1 f - k)^2
        // with k = 1.8, 1.14 and 0.3 for the three channels. A count of 50 gives f = 0.5 and 1.05
        // - 1.8 = -0.75 in the first. Nothing is clamped: a count of 0 gives -2.24 there. At the
        // limit and beyond, the pixel is black.
        u16 count;
        float4 colour;
    } cases[] = {
        {0, {1.f - 1.8f * 1.8f, 1.f - 1.14f * 1.14f, 1.f - 0.3f * 0.3f, 1.f}},
        {50, {1.f - 0.75f * 0.75f, 1.f - 0.09f * 0.09f, 1.f - 0.75f * 0.75f, 1.f}},
        {100, {0.f, 0.f, 0.f, 1.f}},
        {300, {0.f, 0.f, 0.f, 1.f}},
    };
    for (const Case& c : cases)
    {
        hit.m_traverseLoopCount = c.count;
        half4 pixel = make_half4(0.f, 0.f, 0.f, 0.f);
        // The three null arguments are enough here, since the count modes and a miss need nothing
        // beyond the hit and the options.
        IntegratorCpuShared::processRenderModeFirstHit(hit, options, pixel, nullptr, nullptr, nullptr);
        expectHalf4(pixel, c.colour, 2e-3f, "count");
    }
    // A position mode on a miss is black with weight 1.
    options.m_renderMode = R_MODE_FIRST_HIT;
    half4 pixel = make_half4(0.f, 0.f, 0.f, 0.f);
    IntegratorCpuShared::processRenderModeFirstHit(hit, options, pixel, nullptr, nullptr, nullptr);
    expectHalf4(pixel, {0.f, 0.f, 0.f, 1.f}, 0.f, "miss");
}

TEST(NextCpuAov, FogDimsByExpOfDistanceAndAddsItsColour)
{
    PathScene s;
    // A black floor reflects nothing, so what the image shows is the colour of the fog.
    s.floor(50.f, s.diffuse(0.f));
    s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.1f);
    s.m_options.m_fogDistance = 4.f;
    s.m_options.m_fogHeight = 100.f;
    s.m_options.m_fogColor = {0.5f, 0.25f, 1.f, 0.5f};
    ASSERT_TRUE(s.update());
    // The camera ray starts at the near distance.
    const float d = 5.f - 0.01f, t = std::exp(-d / 4.f);
    const std::vector<float4> image = s.render(1);
    EXPECT_NEAR(image[0].x, 0.5f * (1.f - t), 2e-3f);
    EXPECT_NEAR(image[0].y, 0.25f * (1.f - t), 2e-3f);
    EXPECT_NEAR(image[0].z, 1.f * (1.f - t), 2e-3f);
}

// A shadow-catcher floor over a sphere light that lights it from below (one
// unshadowed connection) and a directional light from above behind an
// occluder the camera does not see (one shadowed connection): the camera ray
// goes on through the floor to the light, its throughput baked by
// (1 / 2)^2.2.
TEST(NextCpuAov, ShadowCatcherBakesThroughputByPowOfTheUnshadowedRatio)
{
    for (const bool bake : {true, false})
    {
        PathScene s;
        PolygonMesh* floor = s.floor(50.f, s.diffuse(0.5f));
        floor->setFlags(floor->getFlags() | XF_SHADOW_CATCHER);
        PolygonMesh* occluder = s.floor(50.f, s.diffuse(0.5f));
        occluder->setTranslation({0.f, 2.f, 0.f, 0.f}, 0);
        // The occluder hangs at height 2, between the camera at 5 and the floor. Without this flag
        // cleared the camera ray would end on it.
        occluder->setFlags(occluder->getFlags() & ~u32(XF_VISIBLE_PRIMARY));
        SphereLight* light = s.sphereLight({0.f, -3.f, 0.f, 0.f}, 1.f, 4.f);
        // The light must be visible to the ray that carries on through the floor, or the image
        // would be black with either setting.
        light->setFlags(light->getFlags() | XF_VISIBLE_PRIMARY | XF_VISIBLE_SPECULAR_TRANSMISSION);
        // A quarter turn about x aims the light straight down, so the occluder blocks it.
        s.directional(rotationX(-0.5f * float(M_PI)), 1.f);
        s.orthoDown({0.f, 5.f, 0.f, 0.f}, 0.1f);
        s.m_options.m_bakeShadow = bake ? 1 : 0;
        ASSERT_TRUE(s.update());
        const double mean = meanOf(s.render(16), [](int, int) { return true; });
        // One of two connections is unshadowed, so baking gives 4 * 0.5^2.2 = 0.87; without baking
        // the light's full 4 arrives.
        const double expected = 4.0 * (bake ? std::pow(0.5, 2.2) : 1.0);
        EXPECT_NEAR(mean, expected, 0.02 * expected) << bake;
    }
}

TEST(NextCpuLpe, ExpressionsKeepOnlyTheirPathsAndEqualTheBeautyTheyCover)
{
    // Direct light on a diffuse and on a glossy floor, one bounce.
    for (const bool glossy : {false, true})
    {
        PathScene s;
        const void* material = s.diffuse(0.5f);
        if (glossy)
        {
            GraphMaterialDesc* m = s.root();
            auto* mf = s.m_graph.closure<ClosureMicrofacet>(s.m_graph.constant(0.5f, 0.5f, 0.5f));
            m->m_surface = mf;
            material = m;
        }
        s.floor(50.f, material);
        s.sphereLight({0.f, 2.f, 0.f, 0.f}, 0.5f, 10.f);
        // The view is a narrow patch around x = 1, and the light reaches no further than x = 0.5.
        // No camera ray hits the light itself, which would add light to the beauty that neither
        // expression covers.
        s.orthoDown({1.f, 5.f, 0.f, 0.f}, 0.05f);
        // One bounce leaves just the paths from camera to floor to light, which are what the two
        // expressions describe.
        s.m_options.m_maxrecursion = 1;
        const Node* diffuse = s.aov(AOV_LPE, "CDL");
        const Node* gloss = s.aov(AOV_LPE, "CGL");
        ASSERT_TRUE(s.update());
        // Must come before the batch: recording is off with an argument of 0, and paths are
        // recorded while rendering.
        s.m_integrator->clearLpeBuffer(16);
        s.renderBatch();
        EXPECT_EQ(s.m_integrator->getLpeFilters().size(), 2u);
        const bool matchedDiffuse = s.m_integrator->getMatchedPaths(diffuse, s.aovInfo(diffuse), 256, 1);
        // A copy, so that the result stays as it is whatever the next match writes.
        const std::vector<half4> diffuseImage(s.m_integrator->getAovBufferSet(diffuse)->m_host.begin(),
                                              s.m_integrator->getAovBufferSet(diffuse)->m_host.end());
        const bool matchedGloss = s.m_integrator->getMatchedPaths(gloss, s.aovInfo(gloss), 256, 1);
        const std::vector<half4> glossImage(s.m_integrator->getAovBufferSet(gloss)->m_host.begin(),
                                            s.m_integrator->getAovBufferSet(gloss)->m_host.end());
        // A path has one floor bounce of one kind, so exactly one of the two expressions may
        // match.
        EXPECT_EQ(matchedDiffuse, !glossy);
        EXPECT_EQ(matchedGloss, glossy);
        const std::vector<half4>& hit = glossy ? glossImage : diffuseImage;
        const std::vector<half4>& none = glossy ? diffuseImage : glossImage;
        const half4* beauty = s.m_integrator->getHostTiles().getPtr();
        double sumBeauty = 0.0, sumLpe = 0.0;
        for (int i = 0; i < 256; ++i)
        {
            EXPECT_EQ(float(none[size_t(i)].x) + float(none[size_t(i)].w), 0.f) << i;
            sumBeauty += float(beauty[i].x);
            sumLpe += float(hit[size_t(i)].x);
            // The weight is 1 exactly where a path brought light, and 0 in pixels without a match.
            EXPECT_EQ(float(hit[size_t(i)].w), float(hit[size_t(i)].x) > 0.f ? 1.f : 0.f);
        }
        EXPECT_GT(sumBeauty, 0.0);
        // The matching expression covers all the light in the image, so the sums agree over the
        // tile even if single pixels round differently as halves.
        EXPECT_NEAR(sumLpe, sumBeauty, 0.01 * sumBeauty) << glossy;
    }
}

TEST(NextCpuLpe, NoRecordGivesFalseAndZerosAndAFullStoreCountsOn)
{
    PathScene s;
    s.floor(50.f, s.diffuse(0.5f));
    s.sphereLight({0.f, 2.f, 0.f, 0.f}, 0.5f, 10.f);
    s.orthoDown({1.f, 5.f, 0.f, 0.f}, 0.05f);
    const Node* lpe = s.aov(AOV_LPE, "CDL");
    ASSERT_TRUE(s.update());
    // Recording off: nothing deposited, zeros written, false.
    s.m_integrator->clearLpeBuffer(0);
    s.renderBatch();
    IntegratorBase::BufferSet* set = s.m_integrator->getAovBufferSet(lpe);
    ASSERT_NE(set, nullptr);
    // Filled with 7 so that the zeros checked below must have been written by the match and not
    // left from before.
    for (half4& h : set->m_host) h = make_half4(7.f, 7.f, 7.f, 7.f);
    EXPECT_FALSE(s.m_integrator->getMatchedPaths(lpe, s.aovInfo(lpe), 256, 1));
    for (const half4& h : set->m_host) ASSERT_EQ(float(h.x) + float(h.w), 0.f);

    // A store of 8 records: the count goes on past it, 8 are kept and match.
    s.m_integrator->m_lpeStoreCap = 8;
    s.m_integrator->clearLpeBuffer(16);
    s.m_options.m_iterations = 4;
    s.renderBatch();
    EXPECT_EQ(s.m_integrator->getLpeStoreSize(), 8u);
    // The count goes on after the store is full, so comparing it with the store size shows that
    // records were lost.
    EXPECT_GT(s.m_integrator->getLpePathCount(), 8);
    EXPECT_TRUE(s.m_integrator->getMatchedPaths(lpe, s.aovInfo(lpe), 256, 4));
    int written = 0;
    // A matched pixel carries the weight passed in, here the 4 iterations. Eight records can reach
    // at most eight pixels, fewer if some share one.
    for (const half4& h : set->m_host) written += float(h.w) == 4.f;
    EXPECT_GE(written, 1);
    EXPECT_LE(written, 8);
}

TEST(NextCpuLpe, SixteenContinuationsKeepFifteen)
{
    AovInfo any;
    // Accepts every path from the camera to a light, so the filter removes no continuation and the
    // counts below depend on the limits alone.
    any.set(AOV_LPE, "C.*L");
    FiltersAovs filter{};
    for (uint64_t k = 0; k < any.getCompiledSize(); ++k) filter.compiledRegex[k] = any.getCompiled()[k];
    filter.startIdx = any.getCompiledStart();
    LpePath current[MAX_LPE_PER_SAMPLE], next[MAX_LPE_PER_SAMPLE];
    for (LpePath& p : current) lpePath_clear(&p);
    float4 fcos[6];
    // The fourth channel carries the closure type, the first three its weight.
    for (int i = 0; i < 6; ++i) fcos[i] = float4{0.5f, 0.5f, 0.5f, float(NODE_CLOSURE_DIFFUSE)};
    struct Case
    {
        // Each live path continues once per closure: 2 x 6 = 12 all fit, 3 x 6 = 18 are cut to 15
        // and reported as dropped. Sixteen live paths, 96 continuations, end at the same 15.
        int live, closures, expected;
        bool dropped;
    } cases[] = {{1, 6, 6, false}, {2, 6, 12, false}, {2, 8 - 2, 12, false}, {3, 6, 15, true}, {16, 6, 15, true}};
    for (const Case& c : cases)
    {
        // Reset for every case, so that a drop reported by an earlier one cannot carry over.
        bool dropped = false;
        EXPECT_EQ(cpuPathLpeUpdate(current, next, c.live, 1.f, fcos, c.closures, 100, &filter, 1, &dropped), c.expected)
            << c.live << "x" << c.closures;
        EXPECT_EQ(dropped, c.dropped);
    }
    // No store: no continuation.
    EXPECT_EQ(cpuPathLpeUpdate(current, next, 4, 1.f, fcos, 6, 0, &filter, 1), 0);
}
} // namespace
