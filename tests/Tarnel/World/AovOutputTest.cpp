// Auxiliary outputs: the geometric and shading outputs of a camera vertex on
// a hit and on a miss, outputs that are not host float4 buffers, and the
// routing of light contributions into the lighting outputs.
#include "Camera/Camera.h"
#include "ExpectFloat4.h"
#include "LightConnectionSupport.h"
#include "World/cpu/AovOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Tarnel;
using namespace Tarnel::RtEmbreePtImpl;
using TarnelTest::ConnectionScene;
using TarnelTest::expectNear;
using TarnelTest::FixedLight;
using TarnelTest::HostFloat4Buffer;

namespace
{
// Every output channel fillAOVs may write, on host float4 buffers; the
// camera 5 above the origin looking down, far plane 64; a background light.
struct AovScene : ConnectionScene
{
    // Indexed by channel number. Entry 0 stays null because the constructor starts at channel 1,
    // so loops over the outputs have to start there too.
    HostFloat4Buffer* outputs[AOV_MAX] = {};

    AovScene()
    {
        for (int c = 1; c < AOV_MAX; ++c) outputs[c] = output(c);
        auto* camera = new Camera();
        camera->setTranslation({0, 0, 5, 0});
        camera->setLookAt({0, 0, 0, 0});
        camera->setFar(64.f);
        w.world.setCamera(camera);
        camera->removeReference(); // the world holds the one reference
        // The three colour components differ, so a swapped or averaged component would show in
        // AOV_BACKGROUND.
        auto* background = new FixedLight(LIGHT_POINT, {3, 2, 1, 0}, {0, 0, 1, 0}, 1.f, false);
        scene.setBackground(background);
        background->removeReference();
    }

    float4 at(int channel) const { return pixel(outputs[channel]); }

    void fill(const RtEmbreeImpl::ERay& ray, const CurrentHitInfo& hit)
    {
        fillAOVs(&w.rt, &w.world, nullptr, ray, inputs(), rng, 0, {0.25f, 0.75f}, options, hit);
    }
    RtEmbreeImpl::ERay cameraRay() { return w.trace({0, 0, 5, 0}, {0, 0, -1, 0}); }
};
} // namespace

TEST(AovOutput, CameraRayMiss)
{
    AovScene s;
    s.quad(10, -100, s.diffuse(0.5f)); // below the camera, which looks away from it
    s.compile();
    const RtEmbreeImpl::ERay ray = s.w.trace({0, 0, 5, 0}, {0, 0, 1, 0});
    ASSERT_FALSE(RtEmbreeImpl::hasHit(ray));
    // A half-precision host buffer on one channel is another kind of output.
    FrameBufferHostBase<half4, pixel_half4> halfBuffer(0);
    halfBuffer.setSize(1, 1);
    // Zeroed so that a write would be noticed: the values fillAOVs stores carry w = 1, and the
    // last check of this test sums x and w.
    halfBuffer.clear();
    // Replaces the float4 buffer the constructor put here. outputs[AOV_UV] still points to the old
    // buffer, which is why the loop below skips that channel.
    s.options.m_aovs[AOV_UV] = &halfBuffer;
    s.fill(ray, CurrentHitInfo{});

    for (int c = 1; c < AOV_MAX; ++c)
    {
        SCOPED_TRACE(c);
        if (c == AOV_UV) continue;
        // w tells a written black pixel from an untouched one: the channels filled on a miss end
        // with w = 1, the untouched ones keep w = 0.
        float4 want = {0, 0, 0, 1};
        // A miss is given the depth of the far plane, on the same log2 scale as a hit.
        if (c == AOV_DEPTH) want = {6, 6, 6, 1}; // log2(64)
        if (c == AOV_BACKGROUND) want = {3, 2, 1, 1};
        if (c == AOV_VARIANCE || c >= AOV_DEBUG0) want = {0, 0, 0, 0}; // never written
        expectNear(s.at(c), want);
    }
    const half4 untouched = halfBuffer.begin()[0];
    EXPECT_EQ(float(untouched.x) + float(untouched.w), 0.f);
}

TEST(AovOutput, CameraRayHit)
{
    for (bool emissive : {false, true})
    {
        SCOPED_TRACE(emissive ? "emissive" : "diffuse");
        AovScene s;
        gm::GraphMaterialDesc* material =
            emissive ? s.g.desc("lamp", s.g.node(NODE_CLOSURE_EMISSIVE, {{0, s.g.constant(2.f)}})) : s.diffuse(0.5f);
        PolygonMesh& plane = s.quad(10, 0, material);
        // Both ids pick a colour from the world's colour table, so the expected colours further
        // down are looked up with 7 and 3 instead of being written out.
        plane.m_shapeId = 7;
        plane.m_objectGroupId = 3;
        const CurrentHitInfo hit = s.vertex();
        const RtEmbreeImpl::ERay ray = s.cameraRay();
        ASSERT_TRUE(RtEmbreeImpl::hasHit(ray));
        s.fill(ray, hit);

        expectNear(s.at(AOV_WORLD_COORD), {0, 0, 0, 1});
        expectNear(s.at(AOV_UV), {0, 0, 0, 1}); // the quad has no uv set
        const float4 materialColour = s.w.world.lookupColorTable(int(s.g.graphs.indexOf(material)));
        expectNear(s.at(AOV_MATERIAL_IDX), {materialColour.x, materialColour.y, materialColour.z, 1});
        // The emissive material has no diffuse part, so its albedo is black, yet the pixel is
        // still written with w = 1.
        expectNear(s.at(AOV_DIFFUSE_ALBEDO), emissive ? float4{0, 0, 0, 1} : float4{0.5f, 0.5f, 0.5f, 1});
        // Normals are stored as n * 0.5 + 0.5, which fits negative components into a colour: (0,
        // 0, 1) becomes (0.5, 0.5, 1).
        expectNear(s.at(AOV_GEOM_NORMAL), {0.5f, 0.5f, 1, 1});
        expectNear(s.at(AOV_SHADING_NORMAL), {0.5f, 0.5f, 1, 1});
        // The ray travels 5 units from the camera to the plane at z = 0, so the pixel holds
        // log2(5), about 2.32.
        const float depth = std::log2(5.f);
        expectNear(s.at(AOV_DEPTH), {depth, depth, depth, 1});
        const float4 id = s.w.world.lookupColorTable(7), group = s.w.world.lookupColorTable(3);
        expectNear(s.at(AOV_OBJECT_ID), {id.x, id.y, id.z, 1});
        expectNear(s.at(AOV_OBJECT_GROUP_ID), {group.x, group.y, group.z, 1});
        expectNear(s.at(AOV_AO), {1, 1, 1, 1}); // nothing above the plane
        expectNear(s.at(AOV_BACKGROUND), {3, 2, 1, 1});
        expectNear(s.at(AOV_VELOCITY), {0, 0, 0, 1}); // a static shape
        expectNear(s.at(AOV_EMISSION), emissive ? float4{2, 2, 2, 1} : float4{0, 0, 0, 1});
        // The lighting outputs start as black with w = 1. Light is routed into them by
        // accumulateColor, so filling a vertex has none to store, even when the surface itself
        // emits.
        for (int c : {AOV_SHADOW_CATCHER, AOV_DIRECT_ILLUMINATION, AOV_INDIRECT_ILLUMINATION, AOV_DIRECT_DIFFUSE,
                      AOV_REFRACT, AOV_VOLUME, AOV_LIGHT_GROUP0, AOV_LIGHT_GROUP3})
            expectNear(s.at(c), {0, 0, 0, 1});
        expectNear(s.at(AOV_VARIANCE), {0, 0, 0, 0});
    }
}

TEST(AovOutput, OcclusionAndVelocity)
{
    AovScene s;
    PolygonMesh& plane = s.quad(10, 0, s.diffuse(0.5f));
    s.quad(10, 1, s.diffuse(0.5f)); // a roof within the probe length
    // The previous position is found by undoing motion and scale, so both are set: with motion
    // alone, a forgotten division by 2 would go unnoticed. The velocity is the current point minus
    // the previous one, 0 - (-0.5) = 0.5.
    plane.m_linearMotion = {1, 0, 0, 0};
    plane.m_scale = {2, 2, 2, 0};
    const CurrentHitInfo hit = s.vertex();
    // The camera ray starts below the roof.
    const RtEmbreeImpl::ERay ray = s.w.trace({0, 0, 0.5f, 0}, {0, 0, -1, 0});
    ASSERT_TRUE(RtEmbreeImpl::hasHit(ray));
    s.fill(ray, hit);
    // The probes leaving the plane meet the roof one unit above, so the result is 0, against 1 for
    // the open plane of the test before.
    expectNear(s.at(AOV_AO), {0, 0, 0, 1});
    // The origin taken back by the motion (-1, 0, 0) and the scale 2: (-0.5, 0, 0).
    expectNear(s.at(AOV_VELOCITY), {0.5f, 0, 0, 1});
}

TEST(AovOutput, AccumulateColorRoutesByFirstOpaqueType)
{
    const float4 value = {1, 2, 3, 0};
    const struct
    {
        const char* name;
        uint32_t firstOpaque;
        // Depth 0 counts as direct light and the greater depths as indirect. Groups 0 to 3 have an
        // output each; -1 and 4 lie outside and must reach no group output.
        int depth, lightGroup;
        // Matters only with a refracting first surface, where the value goes to both AOV_REFRACT
        // and AOV_VOLUME. The last case shows a glossy surface ignoring it.
        bool hasVolume;
        // The complete list of channels that must receive the value. The check below demands zero
        // in the rest, so a new case has to name them all.
        std::vector<int> written;
    } cases[] = {
        {"direct diffuse", BRDF_LAMBERT, 0, -1, false, {AOV_DIRECT_ILLUMINATION, AOV_DIRECT_DIFFUSE}},
        {"indirect diffuse", BRDF_DIFFUSE_ORENNAYAR, 3, 0, false,
         {AOV_INDIRECT_ILLUMINATION, AOV_INDIRECT_DIFFUSE, AOV_LIGHT_GROUP0}},
        {"direct glossy", BRDF_MICROFACET, 0, 3, false, {AOV_DIRECT_ILLUMINATION, AOV_DIRECT_REFLECT, AOV_LIGHT_GROUP3}},
        {"indirect mirror", BRDF_REFLECT, 1, 4, false, {AOV_INDIRECT_ILLUMINATION, AOV_INDIRECT_REFLECT}},
        {"refraction", BRDF_REFRACT, 0, -1, false, {AOV_DIRECT_ILLUMINATION, AOV_REFRACT}},
        {"refraction into a medium", BRDF_LAMBERT_REFRACTION, 2, 1, true,
         {AOV_INDIRECT_ILLUMINATION, AOV_REFRACT, AOV_VOLUME, AOV_LIGHT_GROUP1}},
        {"volume", BRDF_VOLUME, 0, 2, false, {AOV_DIRECT_ILLUMINATION, AOV_VOLUME, AOV_LIGHT_GROUP2}},
        {"glossy with a volume flag is no volume", BRDF_MICROFACET, 1, -1, true,
         {AOV_INDIRECT_ILLUMINATION, AOV_INDIRECT_REFLECT}},
    };
    // Through the channels found per call and through a pass's resolved ones.
    for (const bool resolved : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (resolved ? ", resolved channels" : ""));
            // A new scene for each case, so that no pixel carries over a contribution from the
            // case before.
            ConnectionScene s;
            HostFloat4Buffer* outputs[AOV_MAX] = {};
            for (int k = AOV_DIRECT_ILLUMINATION; k <= AOV_LIGHT_GROUP3; ++k) outputs[k] = s.output(k);
            CurrentHitInfo hit;
            hit.m_firstOpaqueType = c.firstOpaque;
            // Built after the outputs are in place, so that the channels it resolves are the ones
            // under test.
            const AovTargets targets(s.options);
            accumulateColor(value, 0, hit, s.options, c.depth, c.lightGroup, c.hasVolume,
                            resolved ? &targets : nullptr);
            for (int k = AOV_DIRECT_ILLUMINATION; k <= AOV_LIGHT_GROUP3; ++k)
            {
                SCOPED_TRACE(k);
                // Emission lies inside this channel range, but the cases make no claim about it.
                if (k == AOV_EMISSION) continue;
                const bool written = std::find(c.written.begin(), c.written.end(), k) != c.written.end();
                expectNear(ConnectionScene::pixel(outputs[k]), written ? value : float4{0, 0, 0, 0});
            }
        }
    }
}

// A NaN or infinity added once would spoil the pixel through all later sums, so a contribution
// with a single bad component is dropped as a whole.
TEST(AovOutput, AccumulateColorDropsNonFiniteContributions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last value is bad in w alone. If w were not looked at, the pixel would read (2, 3, 4)
    // instead of (1, 2, 3).
    for (const float4 bad : {float4{nan, 0, 0, 0}, float4{0, inf, 0, 0}, float4{0, 0, -inf, 0}, float4{1, 1, 1, nan}})
    {
        ConnectionScene s;
        HostFloat4Buffer* direct = s.output(AOV_DIRECT_ILLUMINATION);
        HostFloat4Buffer* group = s.output(AOV_LIGHT_GROUP0);
        CurrentHitInfo hit;
        hit.m_firstOpaqueType = BRDF_LAMBERT;
        // A good contribution goes first, so that the check can tell a dropped value from a pixel
        // that was overwritten or reset to zero.
        accumulateColor({1, 2, 3, 0}, 0, hit, s.options, 0, 0, false);
        accumulateColor(bad, 0, hit, s.options, 0, 0, false);
        expectNear(ConnectionScene::pixel(direct), {1, 2, 3, 0});
        expectNear(ConnectionScene::pixel(group), {1, 2, 3, 0});
    }
}

TEST(AovOutput, ResolvedChannelsGiveThePixelsTheOptionsName)
{
    ConnectionScene s;
    HostFloat4Buffer* normal = s.output(AOV_SHADING_NORMAL);
    normal->setSize(3, 2);
    // A host buffer of other pixels is no output the path tracer writes.
    FrameBufferHostBase<half4, pixel_half4> halves(FrameBufferBase::PIXEL_HALF4);
    halves.setSize(3, 2);
    s.options.m_aovs[AOV_DEPTH] = &halves;
    const AovTargets targets(s.options);
    // Covers a channel below the range and one at its end, one with no buffer set here (AOV_UV)
    // and one with other pixels (AOV_DEPTH). The buffers have 3 * 2 = 6 pixels, so 5 is the last
    // index while -1 and 6 fall outside.
    for (const int channel : {-1, int(AOV_SHADING_NORMAL), int(AOV_DEPTH), int(AOV_UV), int(AOV_MAX)})
        for (const int pixel : {-1, 0, 5, 6})
        {
            SCOPED_TRACE(testing::Message() << "channel " << channel << ", pixel " << pixel);
            EXPECT_EQ(targets.pixel(channel, pixel), getAovPixel(s.options, channel, pixel));
        }
    // The comparison above would also hold if both lookups returned null throughout, so these two
    // checks pin one real address and one null.
    EXPECT_EQ(targets.pixel(AOV_SHADING_NORMAL, 5), normal->begin() + 5);
    EXPECT_EQ(targets.pixel(AOV_DEPTH, 0), nullptr);
    // halves is declared after s and is therefore destroyed first; the options must not keep
    // pointing to it while s is torn down.
    s.options.m_aovs[AOV_DEPTH] = nullptr;
}
