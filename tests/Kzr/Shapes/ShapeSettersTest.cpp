// The shape setters: what each stores, the checks in their order, and the
// notifications the engine receives.

#include <cmath>
#include <limits>

#include "ShapeTestSupport.h"

namespace {

using Kaltor::float2;
using Kaltor::float3;
using Kaltor::matrix;

// Every test starts from a fresh mesh and an instance of it, calls a setter through the C
// interface, and then looks at up to three results: the property stored on the node, the last
// error message, and the engine's log. The log is read from a mark onwards, so the mark has to be
// taken before the call under test; a later one would miss its notification. LogSince leaves out
// the lines of the context node, so a refused call that only records its error still counts as
// silent.
class ShapeSetters : public ShapeTest
{
protected:
    // The order is fixed: the base set-up provides the context that MakeMesh needs, and the
    // instance is made from the mesh.
    void SetUp() override
    {
        ShapeTest::SetUp();
        mesh = MakeMesh();
        instance = MakeInstance(mesh);
    }

    kzr_shape_t mesh = nullptr;
    kzr_shape_t instance = nullptr;
};

// Returns 1 to 16, so element i holds i + 1. As no two elements are equal, a value that lands in
// the wrong row or column cannot go unnoticed.
std::vector<float> Sequence()
{
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    return m;
}

TEST_F(ShapeSetters, TransformRejectsTheFirstBadElementNaNBeforeInfinity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        // An index of -1 plants no such value; infValue is then unused when infAt is the negative
        // one.
        int nanAt;
        int infAt;
        float infValue;
        const char* message;
    };
    // The elements are scanned by index and the first bad one picks the message. With infinity at
    // 2 and NaN at 5 the infinity is reported; with the places swapped, the NaN is. The third row
    // shows that negative infinity counts too and that the scan reaches the last element, 15.
    const Case cases[] = {
        {5, 2, inf, "Infinite float"},
        {2, 5, inf, "NAN float"},
        {-1, 15, -inf, "Infinite float"},
        {0, -1, 0, "NAN float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<float> m = Sequence();
        if (c.nanAt >= 0)
            m[c.nanAt] = nan;
        if (c.infAt >= 0)
            m[c.infAt] = c.infValue;
        const size_t mark = Mark();
        EXPECT_EQ(kzrShapeSetTransform(mesh, 0, m.data()), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), c.message);
        // The same mesh serves all the cases, so a default matrix here also shows that no earlier
        // case wrote part of its input before being refused.
        EXPECT_EQ(Prop<matrix>(mesh, KZR_SHAPE_TRANSFORM), matrix());
        EXPECT_TRUE(LogSince(mark).empty());
    }

    EXPECT_EQ(kzrShapeSetTransform(mesh, 0, nullptr), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null array");
}

TEST_F(ShapeSetters, TransformIsStoredTransposedOnRequest)
{
    const std::vector<float> m = Sequence();
    const size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetTransform(instance, 1, m.data()), KZR_SUCCESS);
    const matrix& stored = Prop<matrix>(instance, KZR_SHAPE_TRANSFORM);
    // With the transpose argument set, element 4 * r + c of the input ends up at [c][r]. For
    // example m[1], which is 2, is row 0 and column 1 of the input and is found at stored[1][0].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(stored[c][r], m[4 * r + c]);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Instance, KZR_SHAPE_TRANSFORM)});

    // Without the transpose the 16 floats keep their order, so the 64 bytes of the stored matrix
    // must equal the input exactly.
    ASSERT_EQ(kzrShapeSetTransform(mesh, 0, m.data()), KZR_SUCCESS);
    EXPECT_EQ(std::memcmp(Prop<matrix>(mesh, KZR_SHAPE_TRANSFORM).data(), m.data(), 64), 0);
}

TEST_F(ShapeSetters, MotionValues)
{
    // An axis of length 0.0005 is too short and is refused with an empty message, leaving the
    // default axis (0, 1, 0) and angle 0. A length of 0.001 is accepted and stored as given, not
    // scaled to unit length.
    EXPECT_EQ(kzrShapeSetAngularMotion(mesh, 0, 0, 0.0005f, 1), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(Prop<float3>(mesh, KZR_SHAPE_ANGULAR_MOTION), float3(0, 1, 0, 0));
    EXPECT_EQ(kzrShapeSetAngularMotion(mesh, 0, 0, 0.001f, 1), KZR_SUCCESS);
    EXPECT_EQ(Prop<float3>(mesh, KZR_SHAPE_ANGULAR_MOTION), float3(0, 0, 0.001f, 1));

    // Scale and linear motion take three numbers, and the setter fills in the fourth component: 1
    // for scale, 0 for linear. Passing 2, 3, 4 to both makes that component the only difference
    // between the two results.
    EXPECT_EQ(kzrShapeSetScaleMotion(mesh, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(Prop<float3>(mesh, KZR_SHAPE_SCALE_MOTION), float3(2, 3, 4, 1));
    EXPECT_EQ(kzrShapeSetLinearMotion(mesh, 2, 3, 4), KZR_SUCCESS);
    EXPECT_EQ(Prop<float3>(mesh, KZR_SHAPE_LINEAR_MOTION), float3(2, 3, 4, 0));
}

TEST_F(ShapeSetters, MotionTransformKeepsOneMatrixForTimeIndexOne)
{
    std::vector<float> m = Sequence();
    // Indices 0 and 2 lie on either side of the one accepted value, and neither may add an entry
    // to the array.
    for (kzr_uint index : {0u, 2u}) {
        EXPECT_EQ(kzrShapeSetMotionTransform(mesh, 0, m.data(), index), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "only timeIndex=1 is supported");
    }
    EXPECT_TRUE(Prop<SGMatrixVector>(mesh, KZR_SHAPE_MOTION_TRANSFORMS).empty());
    // The index is valid here, so it is the null array that causes the refusal.
    EXPECT_EQ(kzrShapeSetMotionTransform(mesh, 0, nullptr, 1), KZR_ERROR_INVALID_PARAMETER);

    const size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetMotionTransform(mesh, 0, m.data(), 1), KZR_SUCCESS);
    // The second call differs from the first in this element and in the transpose argument. A size
    // of 1 with 42 inside therefore proves that the second matrix replaced the first instead of
    // being appended or ignored.
    m[3] = 42;
    ASSERT_EQ(kzrShapeSetMotionTransform(mesh, 1, m.data(), 1), KZR_SUCCESS);
    const SGMatrixVector& transforms = Prop<SGMatrixVector>(mesh, KZR_SHAPE_MOTION_TRANSFORMS);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0][3][0], 42.0f); // element 3 transposed to row 3
    EXPECT_EQ(LogSince(mark).size(), 2u);
    EXPECT_EQ(Prop<SGUInt>(mesh, KZR_SHAPE_MOTION_TRANSFORMS_COUNT), 0u); // independent of the array
}

TEST_F(ShapeSetters, VisibilityFlag)
{
    const size_t mark = Mark();
    // The shadow flag is a property of the shape with a value of 1, yet this setter does not
    // accept its key. The value must stay 1 and the engine must hear nothing.
    EXPECT_EQ(kzrShapeSetVisibilityFlag(mesh, KZR_SHAPE_SHADOW_FLAG, 0), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "bad flag argument");
    EXPECT_EQ(Prop<SGInt>(mesh, KZR_SHAPE_SHADOW_FLAG), 1);
    EXPECT_TRUE(LogSince(mark).empty());

    EXPECT_EQ(kzrShapeSetVisibilityFlag(mesh, KZR_SHAPE_VISIBILITY_TRANSPARENT, 0), KZR_SUCCESS);
    EXPECT_EQ(Prop<SGInt>(mesh, KZR_SHAPE_VISIBILITY_TRANSPARENT), 0);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Mesh, KZR_SHAPE_VISIBILITY_TRANSPARENT)});
}

TEST_F(ShapeSetters, VisibilitySetsTheNineFlagsInOrder)
{
    // The order matters, because the expected log lines are built from this list and compared as a
    // sequence. The first key, 0x40C, stands apart from the run 0x41A to 0x421.
    const uint32_t nine[] = {0x40C, 0x41A, 0x41B, 0x41C, 0x41D, 0x41E, 0x41F, 0x420, 0x421};
    size_t mark = Mark();
    ASSERT_EQ(kzrShapeSetVisibility(instance, 0), KZR_SUCCESS);
    std::vector<std::string> expected;
    for (uint32_t key : nine) {
        expected.push_back(Changed(NodeTypes::Instance, key));
        EXPECT_EQ(Prop<SGInt>(instance, key), 0);
    }
    EXPECT_EQ(LogSince(mark), expected);

    mark = Mark();
    // The specular setter covers two of the nine keys, and 7 is stored as it is, not reduced to 1.
    // Key 0x41D still holds the 0 of the earlier call, so the neighbouring flag was left alone.
    ASSERT_EQ(kzrShapeSetVisibilityInSpecular(instance, 7), KZR_SUCCESS);
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{Changed(NodeTypes::Instance, 0x41B),
                                                        Changed(NodeTypes::Instance, 0x41C)}));
    EXPECT_EQ(Prop<SGInt>(instance, 0x41B), 7);
    EXPECT_EQ(Prop<SGInt>(instance, 0x41D), 0);
}

TEST_F(ShapeSetters, VisibilityStopsAtTheFirstFailingFlag)
{
    // The trigger names the key in decimal: 1054 is 0x41E, the sixth of the nine flags.
    engineA.SetThrow("PropertyChanged:1054", KZR_ERROR_INTERNAL_ERROR, "engine refuses 0x41E", 1);
    // The status and text thrown by the engine do not reach the caller, who gets an invalid
    // parameter and the plain message "error".
    EXPECT_EQ(kzrShapeSetVisibility(mesh, 0), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "error");
    // The failing flag 0x41E already reads 0, because the value is stored before the notification
    // that throws. Nothing is rolled back: six flags are changed and the last three keep their 1.
    for (uint32_t key : {0x40Cu, 0x41Au, 0x41Bu, 0x41Cu, 0x41Du, 0x41Eu})
        EXPECT_EQ(Prop<SGInt>(mesh, key), 0) << std::hex << key;
    for (uint32_t key : {0x41Fu, 0x420u, 0x421u})
        EXPECT_EQ(Prop<SGInt>(mesh, key), 1) << std::hex << key;
}

TEST_F(ShapeSetters, NodeArgumentsAreCheckedByType)
{
    kzr_material_node_t material = MakeMaterial();
    // The cast only satisfies the compiler. The setter has to look at the type of the node itself
    // to notice that this handle is a camera.
    auto camera = reinterpret_cast<kzr_material_node_t>(MakeNode(NodeTypes::Camera));
    auto volume = reinterpret_cast<kzr_hetero_volume_t>(MakeNode(NodeTypes::HeteroVolume));

    struct Case
    {
        const char* name;
        uint32_t key;
        // Taking the node as void* lets setters with different handle types share one loop, and
        // lets that loop pass the camera to each of them.
        std::function<kzr_status(kzr_shape_t, void*)> set;
        void* good;
    };
    const Case cases[] = {
        {"material", KZR_SHAPE_MATERIAL,
         [](kzr_shape_t s, void* n) { return kzrShapeSetMaterial(s, static_cast<kzr_material_node_t>(n)); }, material},
        {"volume material", KZR_SHAPE_VOLUME_MATERIAL,
         [](kzr_shape_t s, void* n) { return kzrShapeSetVolumeMaterial(s, static_cast<kzr_material_node_t>(n)); },
         material},
        {"displacement material", KZR_SHAPE_DISPLACEMENT_MATERIAL,
         [](kzr_shape_t s, void* n) {
             return kzrShapeSetDisplacementMaterial(s, static_cast<kzr_material_node_t>(n));
         },
         material},
        {"hetero volume", KZR_SHAPE_HETERO_VOLUME,
         [](kzr_shape_t s, void* n) { return kzrShapeSetHeteroVolume(s, static_cast<kzr_hetero_volume_t>(n)); },
         volume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(instance, camera), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
        // The valid node is attached first so that the null call below has something to remove.
        // The mark is taken after this, which leaves only the notification of the detaching in the
        // log.
        EXPECT_EQ(c.set(instance, c.good), KZR_SUCCESS);
        EXPECT_EQ(Prop<SGNode*>(instance, c.key), N(c.good));
        const size_t mark = Mark();
        EXPECT_EQ(c.set(instance, nullptr), KZR_SUCCESS); // detaches
        EXPECT_EQ(Prop<SGNode*>(instance, c.key), nullptr);
        EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(NodeTypes::Instance, c.key)});
    }
}

TEST_F(ShapeSetters, PlainValuesAreStoredUncheckedAndNotified)
{
    struct Case
    {
        const char* name;
        uint32_t key;
        std::function<kzr_status(kzr_shape_t)> set;
        std::function<bool(kzr_shape_t)> stored;
    };
    // These helpers build the check that belongs to a key and its expected value. The inner lambda
    // must capture by copy, since key and v are gone once the helper has returned.
    auto uintIs = [](uint32_t key, SGUInt v) { return [=](kzr_shape_t s) { return Prop<SGUInt>(s, key) == v; }; };
    auto intIs = [](uint32_t key, SGInt v) { return [=](kzr_shape_t s) { return Prop<SGInt>(s, key) == v; }; };
    auto floatIs = [](uint32_t key, float v) { return [=](kzr_shape_t s) { return Prop<float>(s, key) == v; }; };
    // Negative, infinite and larger-than-one values are used on purpose: a crease weight of -2.5,
    // an infinite ratio cap and a shadow catcher of 3 must all come back unchanged. This differs
    // from the transform setter, which refuses infinity.
    const Case cases[] = {
        {"subdivision factor", KZR_SHAPE_SUBDIVISION_FACTOR, [](kzr_shape_t s) { return kzrShapeSetSubdivisionFactor(s, 5); },
         uintIs(KZR_SHAPE_SUBDIVISION_FACTOR, 5)},
        {"crease weight", KZR_SHAPE_SUBDIVISION_CREASEWEIGHT,
         [](kzr_shape_t s) { return kzrShapeSetSubdivisionCreaseWeight(s, -2.5f); },
         floatIs(KZR_SHAPE_SUBDIVISION_CREASEWEIGHT, -2.5f)},
        {"boundary interop", KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP,
         [](kzr_shape_t s) {
             return kzrShapeSetSubdivisionBoundaryInterop(s, static_cast<kzr_subdiv_boundary_interfop_type>(3));
         },
         uintIs(KZR_SHAPE_SUBDIVISION_BOUNDARYINTEROP, 3)},
        {"auto ratio cap", KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP,
         [](kzr_shape_t s) { return kzrShapeSetSubdivisionAutoRatioCap(s, std::numeric_limits<float>::infinity()); },
         floatIs(KZR_SHAPE_SUBDIVISION_AUTO_RATIO_CAP, std::numeric_limits<float>::infinity())},
        {"displacement scale", KZR_SHAPE_DISPLACEMENT_SCALE, [](kzr_shape_t s) { return kzrShapeSetDisplacementScale(s, 3, -1); },
         [](kzr_shape_t s) { return Prop<float2>(s, KZR_SHAPE_DISPLACEMENT_SCALE) == float2(3, -1); }},
        {"object group", KZR_SHAPE_OBJECT_GROUP_ID, [](kzr_shape_t s) { return kzrShapeSetObjectGroupID(s, 9); },
         uintIs(KZR_SHAPE_OBJECT_GROUP_ID, 9)},
        {"object id", KZR_SHAPE_OBJECT_ID, [](kzr_shape_t s) { return kzrShapeSetObjectID(s, 10); },
         uintIs(KZR_SHAPE_OBJECT_ID, 10)},
        {"light group", KZR_SHAPE_LIGHT_GROUP_ID, [](kzr_shape_t s) { return kzrShapeSetLightGroupID(s, 11); },
         uintIs(KZR_SHAPE_LIGHT_GROUP_ID, 11)},
        {"layer mask", KZR_SHAPE_LAYER_MASK, [](kzr_shape_t s) { return kzrShapeSetLayerMask(s, 0x5); },
         uintIs(KZR_SHAPE_LAYER_MASK, 0x5)},
        {"shadow catcher", KZR_SHAPE_SHADOW_CATCHER_FLAG, [](kzr_shape_t s) { return kzrShapeSetShadowCatcher(s, 3); },
         intIs(KZR_SHAPE_SHADOW_CATCHER_FLAG, 3)},
        {"reflection catcher", KZR_SHAPE_REFLECTION_CATCHER_FLAG,
         [](kzr_shape_t s) { return kzrShapeSetReflectionCatcher(s, 1); }, intIs(KZR_SHAPE_REFLECTION_CATCHER_FLAG, 1)},
        {"motion transform count", KZR_SHAPE_MOTION_TRANSFORMS_COUNT,
         [](kzr_shape_t s) { return kzrShapeSetMotionTransformCount(s, 4); },
         uintIs(KZR_SHAPE_MOTION_TRANSFORMS_COUNT, 4)},
    };
    auto notAShape = reinterpret_cast<kzr_shape_t>(MakeNode(NodeTypes::Camera));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (kzr_shape_t shape : {mesh, instance}) {
            const size_t mark = Mark();
            ASSERT_EQ(c.set(shape), KZR_SUCCESS);
            EXPECT_TRUE(c.stored(shape));
            // The expected line takes its type from the node, so one check serves both mesh and
            // instance. Comparing the whole list also rules out a second notification.
            EXPECT_EQ(LogSince(mark), std::vector<std::string>{Changed(N(shape)->type, c.key)});
        }
        EXPECT_EQ(c.set(notAShape), KZR_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(LastMessage(), "invalid argument type");
    }
}

TEST_F(ShapeSetters, MarkStaticFindsNoKeyToWrite)
{
    // This failure is reported as unsupported, not as an invalid parameter, although the shape
    // itself is valid.
    EXPECT_EQ(kzrShapeMarkStatic(mesh, 1), KZR_ERROR_UNSUPPORTED);
    EXPECT_EQ(LastMessage(), "Property not found");
}

TEST_F(ShapeSetters, AutoAdaptSubdivisionPassesTheCameraBeforeTheFrameBuffer)
{
    auto camera = reinterpret_cast<kzr_camera_t>(MakeNode(NodeTypes::Camera));
    auto fb = reinterpret_cast<kzr_framebuffer_t>(MakeNode(NodeTypes::FrameBuffer));
    // Each handle is cast to the other's type, so the call compiles with its arguments exchanged
    // and must be stopped by the check of the node types.
    auto swappedFb = reinterpret_cast<kzr_framebuffer_t>(camera);
    auto swappedCamera = reinterpret_cast<kzr_camera_t>(fb);
    EXPECT_EQ(kzrShapeAutoAdaptSubdivisionFactor(mesh, swappedFb, swappedCamera, 3), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "invalid argument type");
    // A null camera is an error here, whereas the node setters above take null as a request to
    // detach.
    EXPECT_EQ(kzrShapeAutoAdaptSubdivisionFactor(mesh, fb, nullptr, 3), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "null object");

    const size_t mark = Mark();
    ASSERT_EQ(kzrShapeAutoAdaptSubdivisionFactor(mesh, fb, camera, 3), KZR_SUCCESS);
    // The interface takes the frame buffer first, while the engine reports the camera first. The
    // ids in the line show that each handle kept its role on the way. The prefix is needed because
    // LogSince otherwise keeps only property notifications.
    EXPECT_EQ(LogSince(mark, "A1 AdaptSubdiv"),
              std::vector<std::string>{"A1 AdaptSubdiv shape=" + UniqueId(mesh) + " camera=" + UniqueId(camera) +
                                       " fb=" + UniqueId(fb) + " factor=3"});
    EXPECT_TRUE(LogSince(mark).empty()); // nothing stored, nothing notified

    // Here the engine's status and message do reach the caller unchanged, unlike an error thrown
    // during a property notification.
    engineA.SetThrow("AdaptSubdiv", KZR_ERROR_OUT_OF_VIDEO_MEMORY, "too fine", 1);
    EXPECT_EQ(kzrShapeAutoAdaptSubdivisionFactor(mesh, fb, camera, 3), KZR_ERROR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(LastMessage(), "too fine");

    // This is a reference to the context's own slot, so the reset really leaves the context
    // without an active plugin. The copy is taken before that and put back at the end, so that
    // tear-down finds the context as it was.
    SGRendererHolder& active = Get<SGRendererHolder>(ctx, KZR_CONTEXT_ACTIVE_PLUGIN);
    SGRendererHolder saved = active;
    active.reset();
    EXPECT_EQ(kzrShapeAutoAdaptSubdivisionFactor(mesh, fb, camera, 3), KZR_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LastMessage(), "No active compute API set");
    active = saved;
}

} // namespace
